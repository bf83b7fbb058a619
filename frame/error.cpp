/*
 * Joins the failed action and the system's words into one coded Error.
 */
#include "frame/error.h"

#include "frame/errmsg.h"

namespace hx {

Error SystemError(std::string_view what, unsigned long code) {
  std::string text(what);
  text += ": ";
  text += SysMessage(code);
  return Error(std::move(text), code);
}

}  // namespace hx
