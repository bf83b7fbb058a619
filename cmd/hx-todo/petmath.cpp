/*
 * Stateless arithmetic for docking, sliding and eating: the caller keeps the side and position and
 * passes them back in, from dockSide through slideTarget and slideStep to drawShiftFor.
 */
#include "petmath.h"

#include <algorithm>
#include <cmath>

namespace hx::todo {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr int kNear = 24, kPetW = 160, kOut = 112, kPeek = 48;
// Any side but "left" counts as right, so callers handle the empty side first.
double home(const std::string& side, int screenW) { return side == "left" ? 0 : screenW - kPetW; }
}  // namespace

std::string dockSide(int left, int right, int screenW) {
  if (left <= kNear) return "left";
  if (screenW - right <= kNear) return "right";
  return "";
}

double slideTarget(const std::string& side, int screenW, bool outLongEnough) {
  if (!outLongEnough) return home(side, screenW);
  return side == "left" ? -kOut : screenW - kPeek;
}

double slideStep(double x, double target) {
  double d = target - x;
  if (std::fabs(d) <= 0.5) return x;
  // 60 pixels away the step is 10; 12 away it is 3, not 2.
  double step = std::max(3.0, std::fabs(d) / 6);
  if (step >= std::fabs(d)) return target;
  return x + (d > 0 ? step : -step);
}

double drawShiftFor(const std::string& side, double x, int screenW) {
  if (side.empty()) return 0;
  double s = std::min(1.0, std::fabs(x - home(side, screenW)) / kOut) * 56;
  return side == "left" ? s : -s;
}

EatFrame eatFrame(double t) {
  EatFrame f;
  if (t < 0.5) {
    f.offset = 92 * t - 24;
    f.food = true;
  } else if (t < 0.95) {
    f.offset = 30;
    f.food = f.mouthOpen = true;
    // One full sine wave: flattest, 0.85, at t = 0.6125 and tallest, 1.15, at 0.8375.
    f.squash = 1 - 0.15 * std::sin(2 * kPi * (t - 0.5) / 0.45);
  } else {
    f.done = true;
  }
  return f;
}

}  // namespace hx::todo
