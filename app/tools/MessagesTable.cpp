/*
 * Loads the window-message text into an error table, optionally sorted.
 */
#include "tools/MessagesTable.h"

namespace tarvex::tools {

ErrorTable LoadWindowMessages(bool autoSort) {
  ErrorTable table;
  table.Load(kWindowMessagesResource, autoSort);
  return table;
}

}  // namespace tarvex::tools
