#pragma once
// The desktop pet drawn in software into a premultiplied blue-green-red-alpha
// buffer (w·h·4 bytes, rows top to bottom): the default purple creature, or the
// avatar photo cut to a circle with a purple halo, over a soft shadow. The
// renderer keeps no state (beyond constant blend tables made at its first
// call) and allocates nothing; each call overwrites the whole buffer.
#include <cstdint>

#include "pet/image.h"

namespace hx::pet {

struct Color {
  double r = 0, g = 0, b = 0;
};
inline constexpr Color petPurple{124, 92, 255}, petPurpleLight{155, 124, 255}, petPink{255, 122, 162},
    petWhite{255, 255, 255}, petDark{28, 24, 48}, petBlack{0, 0, 0};

void blendPx(uint8_t* buf, int64_t i, double a, Color c);
void blendDisc(uint8_t* buf, int w, int h, double cx, double cy, double r, double alpha, Color c);
void blendEllipse(uint8_t* buf, int w, int h, double cx, double cy, double rx, double ry, double alpha, Color c);
// The photo's colour at (u, v), both 0–1, bilinear; false without an image or
// outside 0–1. The photo's own alpha is not read.
bool sampleAvatar(const Image* img, double u, double v, Color* out);

struct Frame {
  double scale = 1, sway = 0, bob = 0, blink = 0;
};
void renderPet(uint8_t* buf, int w, int h, const Image* avatar, const Frame& f);

// The animation at t seconds since the start, for physical scale P; hopLeft
// is the seconds left of an alert's hop (≤ 0: none).
Frame petFrameAt(double t, double P, double hopLeft);

// How long until the frame after the one at t: the full rate while a hop
// runs, a slower one while the pet only breathes and blinks. Breathing moves
// it about a pixel in that time and the closed eyes of every blink (0.2 s)
// still fall on a frame, while each frame handed to the screen costs the
// system far more than drawing it.
inline constexpr int kFrameMs = 60, kBreathFrameMs = 150;
int petFramePeriodMs(double t, double hopLeft);

}  // namespace hx::pet
