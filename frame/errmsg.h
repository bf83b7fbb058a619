#pragma once
// User texts for errors, and the texts of a Win32 error code.
#include <string>
#include <string_view>

namespace hx {

// The short Chinese text shown to a user for an error message: a known kind
// of system failure maps to its text, a message that already holds a CJK
// ideograph is returned trimmed, anything else is logged in full
// ("操作失败（原始错误）: ...") and reads "操作失败（详情见日志）".
// An empty message stands for "no error" and gives "".
std::string errMsg(std::string_view message);

// The system's English message for a Win32 error code, without the trailing
// line break ("The system cannot find the file specified."); "winapi error #N"
// when the system has none.
std::string SysErrText(unsigned long code);

// The system's own message for a Win32 error code, in the words of the system
// it runs on, without the trailing line break; "error N" when it has none.
std::string SysMessage(unsigned long code);

}  // namespace hx
