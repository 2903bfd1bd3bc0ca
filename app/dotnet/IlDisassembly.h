// The IL listing of one managed method: the header (signature, arguments, locals), one
// line per instruction with its operand resolved to names, and the locals with the
// instructions that name them. Built through the metadata engine's exports.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dotnet/MetadataScopeGuard.h"
#include "platform/ByteView.h"

namespace tarvex::dotnet {

struct IlListingLine {
  std::string text;
  int64_t ilOffset = -1;  // -1 for header and remark lines
  int64_t target = -1;    // a branch's target offset
  uint32_t token = 0;     // the metadata token of the operand (0 when it has none)
};

struct IlLocal {
  uint32_t index = 0;
  std::string type;
  std::string name;
  std::vector<uint32_t> references;  // IL offsets of the one-byte-index instructions that name it
  // " IL_0001, IL_0004": the grid's "References" column.
  std::string ReferencesText() const;
};

enum class IlOpcodeBytes { None, Plain, Spaced };  // "No Opcodes", "Display Opcodes", "Display Opcodes with Space."

struct IlListingOptions {
  IlOpcodeBytes opcodes = IlOpcodeBytes::None;
  bool metaTags = true;  // token operands followed by " // " and the token
};

class IlDisassembly {
 public:
  // Builds the listing of method token of the file at path (file is its mapped bytes).
  // The exit texts end the listing after the header lines written so far; false then.
  bool Build(const std::string& path, platform::ByteView file, uint32_t method, const IlListingOptions& options);
  // The same in a scope the caller holds open on the file (many listings, one open).
  bool BuildInOpenScope(platform::ByteView file, uint32_t method, const IlListingOptions& options);

  const std::vector<IlListingLine>& Lines() const { return lines_; }
  const std::vector<IlLocal>& Locals() const { return locals_; }

 private:
  void Line(std::string text, int64_t offset = -1, int64_t target = -1, uint32_t token = 0) {
    lines_.push_back({std::move(text), offset, target, token});
  }
  std::vector<IlListingLine> lines_;
  std::vector<IlLocal> locals_;
};

// Every method definition of the file with a body, in token order (for a listing of all).
std::vector<uint32_t> MethodsWithBodies(const std::string& path);

// The managed method whose body (header and code) holds rva, or nullopt: a native
// listing asked for there shows the method's IL instead.
std::optional<uint32_t> ManagedMethodAt(platform::ByteView file, uint32_t rva);

}  // namespace tarvex::dotnet
