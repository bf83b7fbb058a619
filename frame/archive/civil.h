#pragma once
// Calendar times of archive entries: zip's MS-DOS date and time (local time
// of the packer, two-second steps, from 1980) beside Unix seconds, and the
// "YYYY-MM-DD hh:mm:ss" text listings show.
#include <cstdint>
#include <string>

namespace hx::archive {

struct Civil {
  int y, mo, d, h, mi, s;
};
Civil localOf(int64_t unix);
Civil utcOf(int64_t unix);
int64_t unixOfUTC(const Civil& c);
std::string stamp(const Civil& c);
// The MS-DOS time and date of a Unix time, in local time; before 1980 the
// format's first day.
void dosStamp(int64_t unix, uint16_t* time, uint16_t* date);

}  // namespace hx::archive
