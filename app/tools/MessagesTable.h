// The window-message table: names and values of the WM_ messages. It has the
// error table's "NAME#value" form, so the same table class reads and searches it.
#pragma once
#include "tools/ErrorTable.h"

namespace tarvex::tools {

// The text built from data/messages/wm-messages.txt (scripts/gen-wm-table).
extern const char* const kWindowMessagesResource;

// The table, sorted by value when autoSort (the AutoSort setting) is on.
ErrorTable LoadWindowMessages(bool autoSort);

}  // namespace tarvex::tools
