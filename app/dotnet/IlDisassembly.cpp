/*
 * Writes a text listing of one method's IL: a title, calling convention, return type, arguments
 * and locals, then one line per instruction with remarks at try and handler boundaries. Build
 * opens a metadata scope and hands over to BuildInOpenScope. That method reads the method's
 * properties, finds the body through the CLR header, parses it with ReadMethodBody and steps the
 * engine's instruction decoder through the code, naming tokens through Namer and Decode. Each use
 * of a local is recorded in locals_ during decoding. MethodsWithBodies and ManagedMethodAt read
 * the Method table directly through MetadataFile rather than the engine.
 */
#include "dotnet/IlDisassembly.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "common/Corvane.h"
#include "corvane/Metadata.h"
#include "platform/metadata/ClrImage.h"
#include "platform/metadata/MethodBody.h"

namespace tarvex::dotnet {
namespace {

// The format must take one unsigned long long; results longer than 31 characters are cut.
std::string Hex(const char* format, uint64_t v) {
  char s[32];
  std::snprintf(s, sizeof s, format, static_cast<unsigned long long>(v));
  return s;
}

std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The names of a zero-separated list.
std::vector<std::string> Split(const char* list) {
  std::vector<std::string> v;
  // Each name's ending zero is stepped over, and an empty name ends the list, so "a", then "bc",
  // then an empty name gives two entries.
  for (const char* p = list; *p; p += std::strlen(p) + 1) v.emplace_back(p);
  return v;
}

// The decoded text of a signature: its calling convention, its return or field type, the count the
// decoder reports and one text per parameter or local.
struct Signature {
  std::string convention, type;
  uint32_t count = 0;
  std::vector<std::string> items;
};

Signature Decode(const CvMetadataImport* im, uint32_t token, const uint8_t* blob, uint32_t length) {
  Signature s;
  char conv[64], type[1024], params[8192], hex[16];
  // A null blob gives an empty signature with no items.
  if (!blob) return s;
  CorvaneFn<CvDecodeSignatureFn>(CvOrdDecodeSignature)(im, token, blob, length, conv, sizeof conv, type, sizeof type,
                                                       &s.count, params, sizeof params, hex, sizeof hex);
  s.convention = conv;
  s.type = Trim(type);
  for (auto& p : Split(params)) s.items.push_back(Trim(p));
  return s;
}

class Namer {
 public:
  explicit Namer(const CvMetadataImport* im) : im_(im) {}

  std::string Name(uint32_t token) {
    char name[CV_MD_NAME_SIZE];
    CorvaneFn<CvTokenNameFn>(CvOrdTokenName)(im_, token, name);
    return name;
  }

  // A parent of a member: a type's name, a TypeSpec's text, a module's name.
  std::string TypeName(uint32_t token) {
    // Table 0x1B is TypeSpec, which has no name, so its blob is decoded and the type text is used
    // instead.
    if ((token >> 24) == 0x1B) {
      const uint8_t* blob = nullptr;
      uint32_t length = 0;
      CorvaneFn<CvGetBlobFromTokenFn>(CvOrdGetTypeSpecFromToken)(im_, token, &blob, &length);
      return Decode(im_, token, blob, length).type;
    }
    return Name(token);
  }

  // "%s %s::%s": return type, parent type, member name; empty when the member cannot be read.
  std::string Member(uint32_t token) {
    uint32_t parent = 0, length = 0;
    const uint8_t* sig = nullptr;
    char name[CV_MD_NAME_SIZE];
    // Table 0x0A member references and method definitions are read by different calls; both give
    // the parent, name and signature.
    int32_t hr = (token >> 24) == 0x0A
                     ? CorvaneFn<CvGetMemberRefPropsFn>(CvOrdGetMemberRefProps)(im_, token, &parent, name, &sig, &length)
                     : CorvaneFn<CvGetMethodPropsFn>(CvOrdGetMethodProps)(im_, token, &parent, name, nullptr, &sig,
                                                                          &length, nullptr, nullptr);
    if (hr != 0) return {};
    std::string type = TypeName(parent);
    Signature s = Decode(im_, token, sig, length);
    // A method of Foo named Bar that returns void gives "void Foo::Bar"; a parent with no name
    // drops the "::".
    return s.type + " " + (type.empty() ? "" : type + "::") + name;
  }

 private:
  const CvMetadataImport* im_;
};

}  // namespace

std::string IlLocal::ReferencesText() const {
  std::string s;
  // References 0x0004 and 0x0010 give " IL_0004, IL_0010", with a leading space; no references
  // give an empty string.
  for (size_t i = 0; i < references.size(); ++i) s += (i ? ", IL_" : " IL_") + Hex("%4.4llX", references[i]);
  return s;
}

bool IlDisassembly::Build(const std::string& path, platform::ByteView file, uint32_t method,
                          const IlListingOptions& options) {
  MetadataScopeGuard scope(path);
  // On failure, the listing is just this one line.
  if (!scope.Open()) {
    lines_.clear();
    locals_.clear();
    Line("Unable to load metadata.  Exiting.");
    return false;
  }
  return BuildInOpenScope(file, method, options);
}

bool IlDisassembly::BuildInOpenScope(platform::ByteView file, uint32_t method, const IlListingOptions& options) {
  // Every build starts from empty lines and locals, so a failed build leaves only its own lines.
  lines_.clear();
  locals_.clear();
  const CvMetadataImport* im = CorvaneFn<CvGetMetadataImportFn>(CvOrdGetMetadataImport)();
  Namer namer(im);
  uint32_t owner = 0, flags = 0, sigLength = 0, rva = 0, implFlags = 0;
  const uint8_t* sig = nullptr;
  char name[CV_MD_NAME_SIZE];
  if (CorvaneFn<CvGetMethodPropsFn>(CvOrdGetMethodProps)(im, method, &owner, name, &flags, &sig, &sigLength, &rva,
                                                         &implFlags) != 0) {
    Line("The call to GetMethodProperties failed.  Exiting.");
    return false;
  }
  // Global methods belong to <Module>, the first type, and are shown without one.
  std::string type = owner && owner != 0x02000001 ? namer.Name(owner) : "";
  std::string title = type.empty() ? "Disassembly of " + std::string(name) + " (" + Hex("%8.8llX", method) + ")"
                                   : "Disassembly of " + type + "::" + name + " (" + Hex("%8.8llX", method) + ")";
  // A runtime-provided body (code type 3) is only marked here; the checks below decide whether a
  // listing follows.
  if ((implFlags & 3) == 3) title += " - RunTime";
  Line(title);
  if (rva == 0) {
    Line("RVA = 0 - No intermediate language code can be found.  Exiting.");
    return false;
  }
  // A mixed image's native methods (code type native, or unmanaged) hold machine code.
  if ((implFlags & 3) == 1 || (implFlags & 4)) {
    Line("Native method at RVA " + Hex("0x%8.8llX", rva) + " - No intermediate language code can be found.  Exiting.");
    return false;
  }
  auto clr = platform::metadata::FindClrImage(file);
  platform::ByteView bytes = clr ? clr->AtRva(rva) : platform::ByteView();
  // No CLR header, or an RVA that gives no bytes, ends the listing.
  if (bytes.Empty()) {
    Line("RealStartingAddressP = Nil.  Exiting.");
    return false;
  }

  Signature s = Decode(im, method, sig, sigLength);
  // Bit 0x20 of the first signature byte is the has-this flag; This then takes argument slot 0, so
  // argNames indexes line up with argument operands.
  bool hasThis = sigLength > 0 && (sig[0] & 0x20);
  Line("// Calling Convention: " + s.convention);
  Line("// Returns: " + s.type);
  std::vector<std::string> argNames;
  if (hasThis) {
    Line("ARG: This");
    argNames.push_back("This");
  }
  std::map<uint32_t, std::string> paramNames;
  uint32_t params[1024];
  // At most 1024 parameter rows are read. Names are keyed by sequence number, so signature item i
  // pairs with sequence i+1, and sequence 0 is never looked up.
  uint32_t n = CorvaneFn<CvEnumOfFn>(CvOrdEnumParams)(im, method, params, 1024);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t sequence = 0;
    char pname[CV_MD_NAME_SIZE];
    if (CorvaneFn<CvGetParamPropsFn>(CvOrdGetParamProps)(im, params[i], nullptr, &sequence, pname, nullptr, nullptr,
                                                         nullptr, nullptr) == 0)
      paramNames[sequence] = pname;
  }
  for (size_t i = 0; i < s.items.size(); ++i) {
    // An argument without a parameter row keeps an empty name, and its operands later print as
    // hex.
    std::string pname = paramNames.count(uint32_t(i + 1)) ? paramNames[uint32_t(i + 1)] : "";
    Line("ARG: " + s.items[i] + " " + pname);
    argNames.push_back(pname);
  }

  platform::metadata::MethodBody body;
  if (!platform::metadata::ReadMethodBody(bytes, rva, body)) {
    Line("RealStartingAddressP = Nil.  Exiting.");
    return false;
  }
  // Only a fat header can name a local signature, so tiny bodies list no locals.
  if (body.fat && body.localSignature) {
    const uint8_t* local = nullptr;
    uint32_t length = 0;
    if (CorvaneFn<CvGetBlobFromTokenFn>(CvOrdGetSigFromToken)(im, body.localSignature, &local, &length) == 0) {
      Signature locals = Decode(im, body.localSignature, local, length);
      for (size_t i = 0; i < locals.items.size(); ++i) {
        Line("VAR: V_" + std::to_string(i) + " " + locals.items[i]);
        locals_.push_back({static_cast<uint32_t>(i), locals.items[i], "V_" + std::to_string(i), {}});
      }
    }
  }
  Line("// Code Size: " + std::to_string(body.codeSize) + " (0x" + Hex("%llX", body.codeSize) + ")");
  Line("// .maxstack " + std::to_string(body.maxStack));
  // A body error is shown, but the listing still goes on with what was read.
  if (!body.error.empty()) Line("// " + body.error);

  // Remarks at the clause boundaries: ends before starts at one offset.
  std::multimap<uint32_t, std::string> remarks;
  // Flag 1 marks a filter, whose start is in classTokenOrFilter and whose handler line closes it;
  // flag 2 marks a finally and flag 4 a fault. With none of these it is a catch, and its class
  // token is named.
  for (const auto& c : body.clauses) {
    remarks.emplace(c.tryOffset, "// .try {");
    remarks.emplace(c.tryOffset + c.tryLength, "// } // end .try");
    if (c.flags & 1) remarks.emplace(c.classTokenOrFilter, "// filter {");
    std::string handler = c.flags & 2   ? "// finally {"
                          : c.flags & 4 ? "// fault {"
                          : c.flags & 1 ? "// } // end filter, handler {"
                                        : "// catch " + namer.TypeName(c.classTokenOrFilter) + " {";
    remarks.emplace(c.handlerOffset, handler);
    remarks.emplace(c.handlerOffset + c.handlerLength, "// } // end handler");
  }
  auto remarksAt = [&](uint32_t offset) {
    auto [b, e] = remarks.equal_range(offset);
    // Pass 0 writes the closing remarks and pass 1 the opening ones, so a try ending at 0x20 where
    // its catch starts shows the end of the try first.
    for (int pass = 0; pass < 2; ++pass)
      for (auto it = b; it != e; ++it)
        if ((it->second.rfind("// }", 0) == 0) == (pass == 0)) Line(it->second);
  };

  auto decode = CorvaneFn<CvDecodeIlInstructionFn>(CvOrdDecodeIlInstruction);
  const uint8_t* p = body.code.Base();
  uint32_t available = static_cast<uint32_t>(body.code.Size()), offset = 0;
  // Room for 256 switch targets at first; the array grows once a switch needs more.
  std::vector<int32_t> targets(256);
  while (available > 0) {
    uint32_t start = offset, length = 0, flow = 0, operandType = 0;
    int64_t operand = 0;
    uint8_t raw[16];
    char opname[32];
    remarksAt(start);
    CvIlSwitch table{0, static_cast<uint32_t>(targets.size()), targets.data()};
    // decode moves p, available and offset past the instruction; when it fails, one byte is shown
    // as unknown and skipped, and decoding resumes at the next offset.
    if (!decode(&p, &available, &offset, raw, opname, &length, &flow, &operandType, &operand, &table)) {
      Line("IL_" + Hex("%4.4llX", start) + ": <unknown>", start);
      ++p;
      --available;
      ++offset;
      continue;
    }
    if (table.Count > targets.size()) {
      // A long switch: read its whole table again into a larger array.
      targets.resize(table.Count);
      // Rewinding by the length puts p, available and offset back at the switch; with 300 targets,
      // the array grows to 300 and the same switch is decoded again.
      p -= length;
      available += length;
      offset = start;
      continue;
    }
    std::string text = "IL_" + Hex("%4.4llX", start) + ":";
    if (options.opcodes != IlOpcodeBytes::None) {
      text += " ";
      // At most the 16 raw bytes held are printed, two hex digits each, with spaces only in Spaced
      // mode.
      for (uint32_t i = 0; i < length && i < sizeof raw; ++i) {
        if (i && options.opcodes == IlOpcodeBytes::Spaced) text += " ";
        text += Hex("%2.2llX", raw[i]);
      }
    }
    text += " ";
    text += opname;
    std::string operandText;
    int64_t target = -1;
    uint32_t lineToken = 0;
    // offset already lies past the instruction, so a target is relative to the next one: an
    // instruction at 0x10, two bytes long, with operand 5 targets 0x12 + 5 = 0x17.
    const bool branch = flow == 1 && (operandType == 5 || operandType == 7);
    if (branch) {
      target = offset + operand;
      operandText = "IL_" + Hex("%4.4llX", static_cast<uint32_t>(target));
    } else if (std::strcmp(opname, "switch") == 0) {
      operandText = "(";
      for (uint32_t i = 0; i < table.Count; ++i)
        operandText += (i ? ", IL_" : "IL_") + Hex("%4.4llX", static_cast<uint32_t>(offset + targets[i]));
      operandText += ")";
    } else if (operandType == 16 || operandType == 21 || operandType == 1 || operandType == 5) {
      // Only the low byte is used as the index; operand types 16 and 21 are read as local and
      // argument indexes.
      uint32_t index = static_cast<uint32_t>(operand) & 0xFF;
      // ldloca.s and ldarga.s share the plain 8-bit operand type; the opcode tells which list it indexes.
      const bool local = operandType == 16 || (operandType == 1 && std::strcmp(opname, "ldloca.s") == 0);
      const bool argument = operandType == 21 || (operandType == 1 && std::strcmp(opname, "ldarga.s") == 0);
      // Each use of a local is recorded by its instruction offset, for ReferencesText.
      if (local && index < locals_.size()) {
        operandText = locals_[index].name;
        locals_[index].references.push_back(start);
      } else if (argument && index < argNames.size() && !argNames[index].empty()) {
        operandText = argNames[index];
      } else {
        // When the index is out of range, unnamed, or neither a local nor an argument, the raw
        // byte prints in hex.
        operandText = Hex("0x%2.2llX", index);
      }
    } else if (operandType == 2) {
      operandText = Hex("0x%4.4llX", static_cast<uint64_t>(operand) & 0xFFFF);
    } else if (operandType == 7 || operandType == 9) {
      operandText = Hex("0x%8.8llX", static_cast<uint64_t>(operand) & 0xFFFFFFFF);
    } else if (operandType == 8 || operandType == 10) {
      operandText = Hex("0x%16.16llX", static_cast<uint64_t>(operand));
    } else if (operandType == 11) {
      uint32_t token = static_cast<uint32_t>(operand);
      lineToken = token;
      // The token tag is added only when metaTags is set, and never to user strings.
      std::string tag = options.metaTags ? " // " + Hex("%8.8llX", token) : "";
      if ((token >> 24) == 0x70) {
        char str[1024];
        // A string that cannot be read shows as its token.
        if (CorvaneFn<CvGetUserStringFn>(CvOrdGetUserString)(im, token, str, sizeof str) == 0)
          operandText = std::string("\"") + str + "\"";
        else
          operandText = Hex("%8.8llX", token);
      } else if ((token >> 24) == 0x0A || (token >> 24) == 0x06) {
        std::string member = namer.Member(token);
        operandText = member.empty() ? Hex("%8.8llX", token) : member + tag;
      } else {
        std::string tokenName = namer.TypeName(token);
        operandText = tokenName.empty() ? Hex("%8.8llX", token) : tokenName + tag;
      }
    }
    if (!operandText.empty()) text += " " + operandText;
    // Each instruction line carries its offset, its branch target (-1 for none) and the token it
    // names (0 for none).
    Line(std::move(text), start, target, lineToken);
  }
  // Writes the remarks at the end of the code, such as those for a handler that ends with it.
  remarksAt(offset);
  return true;
}

std::vector<uint32_t> MethodsWithBodies(const std::string& path) {
  std::vector<uint32_t> methods;
  std::string error;
  auto file = platform::metadata::MetadataFile::Open(path, error);
  if (!file) return methods;
  const auto& t = file->Tables();
  // Takes rows whose first column, the body RVA, is nonzero; the code type is not checked here. A
  // file that fails to open gives an empty list.
  for (uint32_t rid = 1; rid <= t.RowCount(platform::metadata::kMethod); ++rid)
    if (t.CellUnchecked(platform::metadata::kMethod, rid, 0) != 0) methods.push_back(0x06000000 | rid);
  return methods;
}

std::optional<uint32_t> ManagedMethodAt(platform::ByteView file, uint32_t rva) {
  std::string error;
  auto md = platform::metadata::MetadataFile::FromBytes(file, error);
  if (!md) return std::nullopt;
  const auto& t = md->Tables();
  // A linear walk over every method row; the first body whose header and code contain rva wins.
  for (uint32_t rid = 1; rid <= t.RowCount(platform::metadata::kMethod); ++rid) {
    const uint32_t start = t.CellUnchecked(platform::metadata::kMethod, rid, 0);
    const uint32_t implFlags = t.CellUnchecked(platform::metadata::kMethod, rid, 1);
    // IL code type, managed: native and runtime bodies have no IL to list.
    if (start == 0 || start > rva || (implFlags & 7) != 0) continue;
    platform::metadata::MethodBody body;
    if (!platform::metadata::ReadMethodBody(md->Image().AtRva(start), start, body)) continue;
    // The range ends before start + header + code, so a body at 0x2050 with a 12-byte header and
    // 0x40 bytes of code covers 0x2050 through 0x209B.
    if (uint64_t{rva} < uint64_t{start} + body.headerSize + body.codeSize) return 0x06000000 | rid;
  }
  return std::nullopt;
}

}  // namespace tarvex::dotnet
