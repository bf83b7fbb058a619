#pragma once
// hxsend's one window: online devices, the send card and the inbox.
#include <memory>
#include <string>

#include "service.h"

namespace hx::send {

// Builds the window and runs the message loop until it is closed; "" or the
// error that kept the window from being made.
Error runUI(std::shared_ptr<Settings> settings, Book* book, Inbox* inbox, Discovery* disc);

// The inbox row texts.
std::string inboxTitle(const Item& it);

}  // namespace hx::send
