// Finding a main window's tree node by its text, for the window tests.
#pragma once

#include <string>

#include "TMainForm.h"

namespace tarvex::test {

// The first node in tree order whose text is text.
inline image::TreeNode* FindNode(shell::TMainForm& w, const std::string& text) {
  image::TreeNode* found = nullptr;
  w.Tree().Tree().ForEach([&](image::TreeNode* n) {
    if (n->Text() != text) return true;
    found = n;
    return false;
  });
  return found;
}

}  // namespace tarvex::test
