#include "platform/Undecorate.h"

#include <cstdlib>

#ifdef TARVEX_HAVE_LLVM_DEMANGLE
#include "llvm/Demangle/Demangle.h"
#include "llvm/Demangle/MicrosoftDemangle.h"
#include "llvm/Demangle/Utility.h"
#endif

namespace platform {

namespace {

#ifdef TARVEX_HAVE_LLVM_DEMANGLE

std::optional<std::string> Complete(const std::string& name) {
  int status = 0;
  size_t read = 0;
  char* text = llvm::microsoftDemangle(name.c_str(), &read, nullptr, nullptr, &status);
  // A name with text after the decoration (a library forwarder text) is not one name.
  if (status != llvm::demangle_success || !text || read != name.size()) {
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
  if (demangler.Error || !symbol || !view.empty()) return std::nullopt;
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
  if (text->size() > bufferSize - 1) text->resize(bufferSize - 1);
  return text;
#else
  (void)flags;
  return std::nullopt;
#endif
}

}  // namespace platform
