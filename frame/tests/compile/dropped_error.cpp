// Compiled twice by CTest with the suite's warnings: keeping the outcome
// compiles, dropping it (DROP defined) must not.
#include "frame/error.h"

hx::Error save();

void caller() {
#ifdef DROP
  save();
#else
  if (hx::Error e = save()) return;
#endif
}
