// Signature blobs to text. One recursive walk measures a type and, when asked, names
// it, so that the size and the text can never disagree; every read stays inside the
// bytes the caller declared.
#include <cstdio>
#include <cstring>
#include <string>

#include "metadata/FlagTexts.h"
#include "metadata/MetadataExports.h"
#include "metadata/ScopeAccess.h"
#include "platform/metadata/MetadataTables.h"

using namespace platform::metadata;
using corvane::metadata::CopyText;
using corvane::metadata::FlagTextWriter;

namespace {

// Deeper nesting than any compiler writes; a hostile chain of modifiers stops here.
constexpr int kMaxDepth = 64;

// The low nibble picks the name: 0 to 9 come from the table, 10 is GenericInst, and 11 to 15 give
// an empty name.
const char* ConventionName(uint8_t first) {
  static const char* const kNames[] = {"Default", "C",     "StdCall", "ThisCall", "FastCall",
                                       "VarArg",  "Field", "LocalSig", "Property", "Unmgd"};
  uint8_t kind = first & 0x0F;
  if (kind < 10) return kNames[kind];
  if (kind == 0x0A) return "GenericInst";
  return "";
}

// The 0x20 and 0x40 bits add words after the name, so 0x20 gives "Default HasThis"; the 0x10 bit
// adds nothing here.
std::string ConventionText(uint8_t first) {
  std::string s = ConventionName(first);
  if (first & 0x20) s += " HasThis";
  if (first & 0x40) s += " ExplicitThis";
  return s;
}

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Every read goes through the ByteView, so it is checked against the available bytes. When text is
// null, each step only advances `at`, so a type can be measured without building any string.
class Walker {
 public:
  Walker(const MetadataImport* im, const uint8_t* p, uint64_t available) : im_(im), view_(p, available) {}

  // Reads one compressed unsigned value and moves `at` past its n encoded bytes. On failure `at`
  // is left unchanged.
  bool Compressed(uint64_t& at, uint32_t& value) {
    uint32_t n = 0;
    if (!ReadCompressed(view_, at, value, n)) return false;
    at += n;
    return true;
  }

  // " Name" of a compressed TypeDefOrRef token; empty for other tables.
  std::string TokenName(uint64_t& at, bool& ok) {
    uint32_t coded = 0;
    if (!Compressed(at, coded)) {
      ok = false;
      return {};
    }
    static const uint8_t kTables[] = {kTypeDef, kTypeRef, kTypeSpec, 0x72};
    // The low two bits select the table and the rest is the row. For example, coded 0x09 gives
    // kTypeRef, row 2.
    uint32_t token = uint32_t{kTables[coded & 3]} << 24 | coded >> 2;
    std::string name;
    // With no import, or with row zero, the name is empty. The token's bytes are still consumed,
    // so measured sizes stay right.
    if (!im_ || (coded >> 2) == 0) return {};
    if ((coded & 3) == 0) {
      TypeDefProps p;
      if (im_->GetTypeDefProps(token, p) == kOk) name = " " + p.name;
    } else if ((coded & 3) == 1) {
      TypeRefProps p;
      if (im_->GetTypeRefProps(token, p) == kOk) name = " " + p.name;
    }
    return name;
  }

  // The type at `at`: advances past it and returns its text (each ending in a blank).
  bool Type(uint64_t& at, std::string* text, int depth = 0) {
    uint8_t e = 0;
    if (depth > kMaxDepth || !view_.Read(at, e)) return false;
    ++at;
    static const char* const kSimple[] = {nullptr, "Void", "Boolean", "WChar", "Int8", "Unsigned Int8", "Int16",
                                          "Unsigned Int16", "Int32", "Unsigned Int32", "Int64", "Unsigned Int64",
                                          "Real32", "Real64", "String"};
    auto put = [&](const std::string& s) {
      if (text) *text += s;
    };
    // Element types 0x01 to 0x0E index kSimple directly, so its null entry at index 0 is never
    // used.
    if (e >= 0x01 && e <= 0x0E) {
      put(std::string(kSimple[e]) + " ");
      return true;
    }
    std::string inner;
    // Nested walks write into inner only when the caller wants text.
    std::string* in = text ? &inner : nullptr;
    bool ok = true;
    switch (e) {
      case 0x16: put("TypedByRef "); return true;
      case 0x18: put("Native Integer "); return true;
      case 0x19: put("Native Unsigned Integer "); return true;
      case 0x1C: put("System.Object "); return true;
      case 0x0F:
      case 0x10:
      case 0x1D:
      case 0x45: {
        // These four each wrap one inner type, and the suffix follows it. Because inner already
        // ends in a blank, 0x0F over Int32 reads "Int32 * ".
        if (!Type(at, in, depth + 1)) return false;
        const char* suffix = e == 0x0F ? "* " : e == 0x10 ? "& " : e == 0x1D ? "[] " : "Pinned ";
        put(inner + suffix);
        return true;
      }
      case 0x41:
        // A sentinel that is the last byte stands alone and is accepted.
        if (at >= view_.Size()) return true;
        if (!Type(at, in, depth + 1)) return false;
        put("Sentinel " + inner);
        return true;
      case 0x11:
      case 0x12: {
        std::string name = TokenName(at, ok);
        put(std::string(e == 0x11 ? "ValueType" : "Class") + name + " ");
        return ok;
      }
      case 0x1F:
      case 0x20: {
        std::string name = TokenName(at, ok);
        if (!ok || !Type(at, in, depth + 1)) return false;
        put(std::string(e == 0x1F ? "Cmod_Reqd" : "Cmod_Opt") + name + " " + inner);
        return true;
      }
      case 0x13:
      case 0x1E: {
        uint32_t n = 0;
        if (!Compressed(at, n)) return false;
        // For example, 0x13 followed by 2 gives "!2 ", and 0x1E followed by 2 gives "!!2 ".
        put((e == 0x13 ? "!" : "!!") + std::to_string(n) + " ");
        return true;
      }
      case 0x15: {
        std::string base;
        // The base and each argument are trimmed, so one Int32 argument on Class List gives "Class
        // List<Int32> ", and two arguments join as "A, B".
        if (!Type(at, text ? &base : nullptr, depth + 1)) return false;
        uint32_t n = 0;
        if (!Compressed(at, n)) return false;
        std::string args;
        for (uint32_t i = 0; i < n; ++i) {
          std::string arg;
          if (!Type(at, text ? &arg : nullptr, depth + 1)) return false;
          if (i) args += ", ";
          args += Trimmed(arg);
        }
        put(Trimmed(base) + "<" + args + "> ");
        return true;
      }
      case 0x14: return Array(at, text, depth);
      case 0x1B: {
        std::string sig;
        if (!Method(at, text ? &sig : nullptr, depth + 1)) return false;
        put("FNPTR " + sig);
        return true;
      }
      default:
        // Unknown element types have no text; the walk goes on after their byte.
        return true;
    }
  }

  // An array with its shape: "Array Int32 [0...3,] ".
  bool Array(uint64_t& at, std::string* text, int depth) {
    std::string element;
    if (!Type(at, text ? &element : nullptr, depth + 1)) return false;
    uint32_t rank = 0, sizes = 0, bounds = 0;
    if (!Compressed(at, rank) || !Compressed(at, sizes)) return false;
    // Every size and bound takes a byte at least: a count the blob cannot hold is a lie, not an allocation.
    if (sizes > view_.Size() - at) return false;
    std::vector<uint32_t> size(sizes);
    for (uint32_t i = 0; i < sizes; ++i)
      if (!Compressed(at, size[i])) return false;
    if (!Compressed(at, bounds) || bounds > view_.Size() - at) return false;
    std::vector<uint32_t> low(bounds);
    for (uint32_t i = 0; i < bounds; ++i)
      if (!Compressed(at, low[i])) return false;
    // Every count and value is read even when only measuring, so `at` ends past the whole shape.
    if (!text) return true;
    std::string shape;
    // Ranks above 256 still had their bytes consumed above, but their extra dimensions add no
    // text.
    for (uint32_t d = 0; d < rank && d < 256; ++d) {
      if (d) shape += ",";
      // Lower bounds are signed: the compressed value keeps the sign in its low bit.
      bool hasLow = d < bounds, hasSize = d < sizes;
      int64_t lo = 0;
      // For example, 5 decodes to -3 and 6 decodes to 3.
      if (hasLow) lo = (low[d] & 1) ? -int64_t(low[d] >> 1) - 1 : int64_t(low[d] >> 1);
      // A size of 4 with lower bound 0 prints "0...3". A size alone prints "4", and a dimension
      // with neither leaves nothing between its commas.
      if (hasLow && hasSize) shape += std::to_string(lo) + "..." + std::to_string(lo + int64_t(size[d]) - 1);
      else if (hasLow) shape += std::to_string(lo) + "...";
      else if (hasSize) shape += std::to_string(size[d]);
    }
    *text += "Array " + element + "[" + shape + "] ";
    return true;
  }

  // A method signature (after FNPTR): "Default Int32 (String, Int32) ".
  bool Method(uint64_t& at, std::string* text, int depth) {
    uint8_t conv = 0;
    if (!view_.Read(at, conv)) return false;
    ++at;
    uint32_t generics = 0, count = 0;
    // The generic parameter count is read only to step over it.
    if ((conv & 0x10) && !Compressed(at, generics)) return false;
    if (!Compressed(at, count)) return false;
    std::string ret;
    if (!Type(at, text ? &ret : nullptr, depth + 1)) return false;
    std::string params;
    for (uint32_t i = 0; i < count; ++i) {
      std::string p;
      if (!Type(at, text ? &p : nullptr, depth + 1)) return false;
      if (i) params += ", ";
      params += Trimmed(p);
    }
    if (text) *text += ConventionText(conv) + " " + ret + "(" + params + ") ";
    return true;
  }

  uint64_t Size() const { return view_.Size(); }

 private:
  const MetadataImport* im_;
  platform::ByteView view_;
};

// A null or zero-size buffer yields 0; otherwise the result is the length CopyText reports.
int32_t Out(const std::string& s, char* buffer, uint32_t size) {
  if (!buffer || size == 0) return 0;
  return static_cast<int32_t>(CopyText(s, buffer, size));
}

}  // namespace

extern "C" {

// Only blob[0] is read, since no blob length is passed in.
int32_t CvCallingConventionText(const uint8_t* blob, char* buffer, uint32_t size) {
  if (!blob || !buffer || size == 0) return 0;
  return Out(ConventionText(blob[0]), buffer, size);
}

// Gives the number of bytes one type spans, or 0 when the walk fails. With no import, token names
// are skipped but their bytes are still counted.
uint32_t CvSignatureElementSize(const uint8_t* p, uint32_t available) {
  if (!p) return 0;
  Walker w(nullptr, p, available);
  uint64_t at = 0;
  return w.Type(at, nullptr) ? static_cast<uint32_t>(at) : 0;
}

// Reads a single compressed TypeDefOrRef token. If the read fails, the name is empty and buffer[0]
// was already set to 0.
int32_t CvSignatureTokenName(const CvMetadataImport* import, const uint8_t* p, uint32_t available, char* buffer,
                             uint32_t size) {
  if (!p || !buffer || size == 0) return 0;
  buffer[0] = 0;
  Walker w(corvane::metadata::ImportOf(import), p, available);
  uint64_t at = 0;
  bool ok = true;
  return Out(w.TokenName(at, ok), buffer, size);
}

// A failed walk returns 0 and leaves the buffer as an empty string.
int32_t CvTypeText(const CvMetadataImport* import, const uint8_t* p, uint32_t available, char* buffer, uint32_t size) {
  if (!p || !buffer || size == 0) return 0;
  buffer[0] = 0;
  Walker w(corvane::metadata::ImportOf(import), p, available);
  uint64_t at = 0;
  std::string text;
  if (!w.Type(at, &text)) return 0;
  return Out(text, buffer, size);
}

int32_t CvDecodeSignature(const CvMetadataImport* import, uint32_t token, const uint8_t* blob, uint32_t length,
                          char* convention, uint32_t conventionSize, char* type, uint32_t typeSize, uint32_t* count,
                          char* parameters, uint32_t parametersSize, char* hex, uint32_t hexSize) {
  if (!blob || !convention || !conventionSize || !type || !typeSize || !count || !parameters || !parametersSize ||
      !hex || !hexSize)
    return 0;
  // The outputs are cleared before the table check, so a rejected token still leaves empty strings
  // and a count of 0.
  std::memset(convention, 0, conventionSize);
  std::memset(type, 0, typeSize);
  std::memset(hex, 0, hexSize);
  *count = 0;
  FlagTextWriter list(parameters, parametersSize);
  uint8_t table = TableOf(token);
  if (table != kProperty && table != kStandAloneSig && table != kField && table != kMethod && table != kMemberRef &&
      table != kModuleRef && table != kTypeSpec && table != kMethodSpec)
    return 0;

  Walker w(corvane::metadata::ImportOf(import), blob, length);
  // A TypeSpec blob begins directly with a type and has no convention byte, so it starts at 0.
  // Every other blob skips byte 0.
  if (length > 0 && table != kTypeSpec) Out(ConventionText(blob[0]), convention, conventionSize);
  uint64_t at = table == kTypeSpec ? 0 : 1;
  auto typeInto = [&](char* out, uint32_t size) {
    std::string t;
    if (!w.Type(at, &t)) return false;
    Out(t, out, size);
    return true;
  };
  auto listOf = [&](uint32_t n) {
    // The list stops at the end of the blob or at the first type that fails, so parameters may
    // hold fewer entries than *count.
    for (uint32_t i = 0; i < n && at < length; ++i) {
      std::string t;
      if (!w.Type(at, &t)) break;
      list.Add(t.c_str());
    }
  };
  // Kind 7 is LocalSig in the convention table.
  bool localSig = table == kStandAloneSig && length > 0 && (blob[0] & 0x0F) == 7;
  if (length > 0) {
    uint32_t n = 0;
    if (table == kField) {
      typeInto(type, typeSize);
    } else if (table == kTypeSpec) {
      typeInto(type, typeSize);
    } else if (table == kMethodSpec || localSig) {
      // MethodSpec and local signatures hold a count followed by that many types, with no return
      // type.
      if (w.Compressed(at, n)) {
        *count = n;
        listOf(n);
      }
    } else {
      // Methods, member references, properties and stand-alone method signatures.
      uint32_t generics = 0;
      // When the 0x10 bit is set, a generic parameter count precedes the parameter count and is
      // skipped.
      bool ok = !(blob[0] & 0x10) || w.Compressed(at, generics);
      if (ok && w.Compressed(at, n)) {
        *count = n;
        // Parameters are listed only when the return type parses.
        if (typeInto(type, typeSize)) listOf(n);
      }
    }
  }

  std::string h;
  h.reserve(size_t{length} * 3);
  char b[4];
  // Each byte takes three characters, and one place is kept for the terminator. With hexSize 10,
  // three bytes fit as "xx xx xx ".
  for (uint32_t i = 0; i < length && h.size() + 3 < hexSize; ++i) {
    std::snprintf(b, sizeof b, "%02x ", blob[i]);
    h += b;
  }
  return Out(h, hex, hexSize);
}

}  // extern "C"
