// Compiled by CTest with the suite's warnings: keeping an outcome compiles;
// dropping one (DROP, DROP_RESULT) must not, nor reading a Result as a bool
// (RESULT_AS_BOOL), whose sense a reader could guess either way.
#include "frame/error.h"

hx::Error save();
hx::Result<int> count();

void caller() {
#if defined(DROP)
  save();
#elif defined(DROP_RESULT)
  count();
#elif defined(RESULT_AS_BOOL)
  if (count()) return;
#else
  if (hx::Error e = save()) return;
  if (hx::Result<int> n = count(); !n.ok()) return;
#endif
}
