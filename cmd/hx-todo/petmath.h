#pragma once
// The pet window's arithmetic without a window: the docking side after a
// drag, the slide towards the edge, the drawing's shift while slid out, and
// the eating animation's phases.
#include <string>

namespace hx::todo {

// "left" when the window's left edge is at most 24 pixels from the screen's
// left (off-screen too), "right" likewise at the right, else "" (free).
std::string dockSide(int left, int right, int screenW);

// Where a docked window slides to: home (0 or screen width - 160) while the
// pointer is near or away for at most 2 seconds, then out (-112 or screen
// width - 48).
double slideTarget(const std::string& side, int screenW, bool outLongEnough);

// One slide step from x towards the target: at least 3 pixels, else a sixth
// of the distance; a step that reaches or passes the target lands on it;
// within half a pixel nothing moves.
double slideStep(double x, double target);

// How far the drawing shifts towards the edge: up to 56 pixels once the
// window is 112 pixels out (negative at the right).
double drawShiftFor(const std::string& side, double x, int screenW);

// The eating animation t seconds after it began: the food's vertical offset,
// the body's squash, whether the mouth is open and whether food shows; done
// once the 0.95 seconds are over.
struct EatFrame {
  double offset = 0, squash = 1;
  bool mouthOpen = false, food = false, done = false;
};
EatFrame eatFrame(double t);

}  // namespace hx::todo
