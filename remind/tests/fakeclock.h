#pragma once
// A settable clock in a fixed UTC+8 zone for the engine's tests.
#include <memory>

#include "remind/clock.h"

namespace hx::remind::testing {

struct FakeClock {
  std::shared_ptr<TimePoint> t = std::make_shared<TimePoint>();
  Clock clock = FixedZoneClock(8 * 3600, [p = t] { return *p; });

  void set(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    Civil c;
    c.year = y, c.month = mo, c.day = d, c.hour = h, c.minute = mi, c.second = s;
    *t = clock.fromLocal(c);
  }
  void advance(Duration d) { *t += std::chrono::duration_cast<TimePoint::duration>(d); }
  TimePoint now() const { return *t; }
};

}  // namespace hx::remind::testing
