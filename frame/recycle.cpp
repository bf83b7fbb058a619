// recycleError is a plain value; this unit keeps the header compiled on its
// own so that a missing include shows up here first.
#include "frame/recycle.h"
