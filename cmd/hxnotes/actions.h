#pragma once
// hxnotes' one table of actions: each row a route, an `ai` word or both,
// with its text for the capability document.
#include <string>

#include "frame/actions.h"

namespace hx::notes {

// In the document's order; dir: the notes folder the routes act on ("" when
// only the texts or the machine commands are read).
Actions notesActions(const std::string& dir);

}  // namespace hx::notes
