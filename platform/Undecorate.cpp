#include "platform/Undecorate.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#ifdef TARVEX_HAVE_LLVM_DEMANGLE
#include "llvm/Demangle/Demangle.h"
#include "llvm/Demangle/MicrosoftDemangle.h"
#include "llvm/Demangle/Utility.h"
#endif

namespace platform {

namespace {

#ifdef TARVEX_HAVE_LLVM_DEMANGLE

bool IsIdentifierChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// LLVM writes "<a, b<c>>" and "char **"; the platform's undecorator writes "<a,b<c> >"
// and "char * *", and names are compared with its text. String literals and operator
// names ("operator>>", "operator,") keep their characters.
std::string WindowsSpacing(const std::string& text) {
  static const char* const kOperators[] = {"<<=", ">>=", "<=>", "->*", "<<", ">>", "<=", ">=",
                                           "->",  "*=",  "<",   ">",   ",",  "*"};
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      size_t end = i + 1;
      while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
      end = std::min(end + 1, text.size());
      out.append(text, i, end - i);
      i = end - 1;
      continue;
    }
    if (text.compare(i, 8, "operator") == 0 && (i == 0 || !IsIdentifierChar(text[i - 1]))) {
      out += "operator";
      i += 8;
      for (const char* op : kOperators) {
        if (text.compare(i, std::strlen(op), op) == 0) {
          out += op;
          i += std::strlen(op);
          break;
        }
      }
      --i;
      continue;
    }
    out += c;
    if (c == ',' && i + 1 < text.size() && text[i + 1] == ' ') ++i;
    else if ((c == '>' || c == '*') && i + 1 < text.size() && text[i + 1] == c) out += ' ';
  }
  return out;
}

// LLVM's demangler leaves the final "@" of a vftable or vbtable name that names its
// base ("??_7B@@6BA@@@", const B::`vftable'{for `A'}) unread.
bool ReadWhole(const std::string& name, size_t read) {
  if (read == name.size()) return true;
  const bool table = name.rfind("??_7", 0) == 0 || name.rfind("??_8", 0) == 0;
  return table && read + 1 == name.size() && name.back() == '@';
}

std::optional<std::string> Complete(const std::string& name) {
  int status = 0;
  size_t read = 0;
  char* text = llvm::microsoftDemangle(name.c_str(), &read, nullptr, nullptr, &status);
  // A name with text after the decoration (a library forwarder text) is not one name.
  if (status != llvm::demangle_success || !text || !ReadWhole(name, read)) {
    std::free(text);
    return std::nullopt;
  }
  std::string result(text);
  std::free(text);
  return result;
}

// The qualified name of the symbol without its type, as the name-only flag gives it.
std::optional<std::string> NameOnly(const std::string& name) {
  using namespace llvm::ms_demangle;
  Demangler demangler;
  llvm::itanium_demangle::StringView view(name.c_str(), name.c_str() + name.size());
  SymbolNode* symbol = demangler.parse(view);
  if (demangler.Error || !symbol || !ReadWhole(name, name.size() - view.size())) return std::nullopt;
  llvm::itanium_demangle::OutputBuffer out;
  if (!llvm::itanium_demangle::initializeOutputBuffer(nullptr, nullptr, out, 1024)) return std::nullopt;
  // Symbols without a name of their own (string literals, RTTI type descriptors)
  // are written whole.
  if (symbol->Name) symbol->Name->output(out, OF_Default);
  else symbol->output(out, OF_Default);
  out += '\0';
  std::string result(out.getBuffer());
  std::free(out.getBuffer());
  return result;
}

#endif

}  // namespace

bool UndecorationAvailable() {
#ifdef TARVEX_HAVE_LLVM_DEMANGLE
  return true;
#else
  return false;
#endif
}

std::optional<std::string> UndecorateName(std::string_view decorated, uint32_t flags, size_t bufferSize) {
  if (bufferSize < 2 || decorated.empty() || decorated.front() != '?') return std::nullopt;
#ifdef TARVEX_HAVE_LLVM_DEMANGLE
  std::string name(decorated);
  std::optional<std::string> text = (flags & kUndecorateNameOnly) ? NameOnly(name) : Complete(name);
  if (!text || text->empty()) return std::nullopt;
  *text = WindowsSpacing(*text);
  if (text->size() > bufferSize - 1) text->resize(bufferSize - 1);
  return text;
#else
  (void)flags;
  return std::nullopt;
#endif
}

}  // namespace platform
