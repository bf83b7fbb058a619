/*
 * Holds the process-wide record, built on the first diskState() call; C++ makes that
 * initialisation thread-safe.
 */
#include "state.h"

namespace hx::disk {

DiskState& diskState() {
  static DiskState s;
  return s;
}

}  // namespace hx::disk
