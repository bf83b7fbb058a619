#pragma once
// hxsend's one window: online devices, the send card and the inbox.
#include <memory>
#include <string>

#include "service.h"

namespace hx::send {

// Builds the window and runs the message loop until it is closed; "" or the
// error that kept the window from being made.
Error runUI(std::shared_ptr<Settings> settings, Book* book, Inbox* inbox, Discovery* disc);

// "%.1f GB" / "%.1f MB" / "%d B" / "%.1f KB" in steps of 1,024.
std::string humanSize(int64_t n);
// The inbox row texts.
std::string inboxTitle(const Item& it);

}  // namespace hx::send
