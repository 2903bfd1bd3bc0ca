// The program database reader over LLVM's native PDB readers, built as a module of its
// own (see PdbReader.h). Everything is read once at open into plain records; the
// CodeView records go through LLVM's deserialisers, which return errors instead of
// reading past a record. Type names are built here, with a depth bound, because LLVM's
// own name builder recurses without one and a type record that refers to itself would
// exhaust the stack.
#include <algorithm>
#include <map>
#include <unordered_map>

#include "llvm/DebugInfo/CodeView/CVTypeVisitor.h"
#include "llvm/DebugInfo/CodeView/DebugChecksumsSubsection.h"
#include "llvm/DebugInfo/CodeView/DebugFrameDataSubsection.h"
#include "llvm/DebugInfo/CodeView/DebugLinesSubsection.h"
#include "llvm/DebugInfo/CodeView/Line.h"
#include "llvm/DebugInfo/CodeView/SymbolDeserializer.h"
#include "llvm/DebugInfo/CodeView/SymbolRecord.h"
#include "llvm/DebugInfo/CodeView/TypeDeserializer.h"
#include "llvm/DebugInfo/CodeView/TypeRecord.h"
#include "llvm/DebugInfo/CodeView/TypeVisitorCallbacks.h"
#include "llvm/DebugInfo/MSF/MappedBlockStream.h"
#include "llvm/DebugInfo/PDB/Native/DbiModuleDescriptor.h"
#include "llvm/DebugInfo/PDB/Native/DbiModuleList.h"
#include "llvm/DebugInfo/PDB/Native/DbiStream.h"
#include "llvm/DebugInfo/PDB/Native/GlobalsStream.h"
#include "llvm/DebugInfo/PDB/Native/InfoStream.h"
#include "llvm/DebugInfo/PDB/Native/ModuleDebugStream.h"
#include "llvm/DebugInfo/PDB/Native/PDBFile.h"
#include "llvm/DebugInfo/PDB/Native/PDBStringTable.h"
#include "llvm/DebugInfo/PDB/Native/PublicsStream.h"
#include "llvm/DebugInfo/PDB/Native/SymbolStream.h"
#include "llvm/DebugInfo/PDB/Native/TpiStream.h"
#include "llvm/Object/COFF.h"
#include "llvm/Support/BinaryByteStream.h"
#include "llvm/Support/Error.h"
#include "PdbReader.h"

namespace platform::pdb {

using namespace llvm;
using namespace llvm::codeview;
using llvm::pdb::PDBFile;

namespace {

// One recursion bound shared by Name, Tag and Size. Past it, Name gives "...", Tag gives
// SymTagNull and Size gives 0.
constexpr int kMaxTypeDepth = 24;
// Indexes below this encode simple types directly. TPI and IPI records are numbered from here, so
// types[0] is index 0x1000.
constexpr uint32_t kFirstTypeIndex = 0x1000;

// Turns an LLVM error into text and consumes it; an error whose text is empty still yields a
// message.
std::string TakeError(Error e) {
  std::string text = toString(std::move(e));
  return text.empty() ? "unreadable" : text;
}

// Decodes one symbol record into out. A failure is consumed and reported only as false, so callers
// skip the record.
template <typename T>
bool Deserialize(const CVSymbol& sym, T& out) {
  if (Error e = SymbolDeserializer::deserializeAs<T>(sym, out)) {
    consumeError(std::move(e));
    return false;
  }
  return true;
}

// The record is constructed with its kind, and decoding works on a local copy of the CVType,
// leaving the stored record untouched.
template <typename T>
std::optional<T> DeserializeType(const CVType& type) {
  T record(static_cast<TypeRecordKind>(type.kind()));
  CVType copy = type;
  if (Error e = TypeDeserializer::deserializeAs<T>(copy, record)) {
    consumeError(std::move(e));
    return std::nullopt;
  }
  return record;
}

// Bytes of a simple (built-in) type kind; 0 for void and unknown kinds.
uint32_t SimpleKindSize(SimpleTypeKind kind) {
  switch (kind) {
    case SimpleTypeKind::SignedCharacter: case SimpleTypeKind::UnsignedCharacter: case SimpleTypeKind::NarrowCharacter:
    case SimpleTypeKind::Boolean8: case SimpleTypeKind::SByte: case SimpleTypeKind::Byte:
      return 1;
    case SimpleTypeKind::WideCharacter: case SimpleTypeKind::Character16: case SimpleTypeKind::Int16Short:
    case SimpleTypeKind::UInt16Short: case SimpleTypeKind::Int16: case SimpleTypeKind::UInt16: case SimpleTypeKind::Boolean16:
    case SimpleTypeKind::Float16:
      return 2;
    case SimpleTypeKind::Character32: case SimpleTypeKind::Int32Long: case SimpleTypeKind::UInt32Long:
    case SimpleTypeKind::Int32: case SimpleTypeKind::UInt32: case SimpleTypeKind::Boolean32: case SimpleTypeKind::Float32:
    case SimpleTypeKind::HResult:
      return 4;
    case SimpleTypeKind::Int64Quad: case SimpleTypeKind::UInt64Quad: case SimpleTypeKind::Int64: case SimpleTypeKind::UInt64:
    case SimpleTypeKind::Boolean64: case SimpleTypeKind::Float64: case SimpleTypeKind::Complex32:
      return 8;
    case SimpleTypeKind::Float80: return 10;
    case SimpleTypeKind::Int128Oct: case SimpleTypeKind::UInt128Oct: case SimpleTypeKind::Int128: case SimpleTypeKind::UInt128:
    case SimpleTypeKind::Boolean128: case SimpleTypeKind::Float128: case SimpleTypeKind::Complex64:
      return 16;
    // Unlisted kinds are size 0, which Name treats as an unknown element size.
    default: return 0;
  }
}

}  // namespace

// The PdbReader that OpenReader fills once from the file. Afterwards the const methods answer type
// queries from types and ids, and the symbol, line, local and frame vectors stay as they were
// read.
struct LlvmReader final : PdbReader {
  // The caller's bytes, not owned by the reader.
  ByteView bytes;
  // Backs PDBFile's allocations, so it must live as long as file.
  BumpPtrAllocator allocator;
  std::unique_ptr<PDBFile> file;
  // DBI section headers in file order; Rva indexes them by 1-based section number.
  std::vector<object::coff_section> sections;
  std::vector<CVType> types;  // TPI records, index - 0x1000
  std::vector<CVType> ids;    // IPI records
  // Built on the first forward reference that Resolve meets. It is mutable so that const queries
  // can build it.
  mutable std::unordered_map<std::string, uint32_t> fullDecls;  // unique or plain name -> defining index
  mutable bool fullDeclsBuilt = false;

  // Section numbers start at 1, so section 2 with offset 0x10 gives sections[1].VirtualAddress +
  // 0x10. Section 0, or a number past the table, gives 0.
  uint32_t Rva(uint16_t section, uint32_t offset) const override {
    if (section == 0 || section > sections.size()) return 0;
    return sections[section - 1].VirtualAddress + offset;
  }
  // Null for simple types and for indexes past the records that were read.
  const CVType* Type(uint32_t index) const {
    if (index < kFirstTypeIndex || index - kFirstTypeIndex >= types.size()) return nullptr;
    return &types[index - kFirstTypeIndex];
  }
  // is64 is set by OpenReader from the DBI machine type.
  uint32_t PointerSize() const { return is64 ? 8 : 4; }

  void BuildFullDecls() const;
  uint32_t Resolve(uint32_t index) const;
  std::string Name(uint32_t index, int depth) const;
  uint8_t Tag(uint32_t index, int depth) const;
  uint64_t Size(uint32_t index, int depth) const;
  std::optional<uint32_t> FieldList(uint32_t index) const;

  void ReadTypes();
  void ReadSections(llvm::pdb::DbiStream& dbi);
  void ReadPublicsAndGlobals(llvm::pdb::DbiStream& dbi);
  void ReadModules(llvm::pdb::DbiStream& dbi);
  void ReadModule(const llvm::pdb::DbiModuleDescriptor& desc, uint32_t modi, std::map<std::string, uint32_t>& fileIds);
  void ReadFrames(llvm::pdb::DbiStream& dbi);
  void AddDataSymbol(SymbolOrigin origin, const DataSym& d, uint32_t module);

  // Each public query starts its recursion at depth 0.
  std::string TypeName(uint32_t index) const override { return Name(index, 0); }
  uint8_t TypeTag(uint32_t index) const override { return Tag(index, 0); }
  uint64_t TypeSize(uint32_t index) const override { return Size(index, 0); }
  // True when the type, after Resolve, is a defined class, union or enum; its field list may still
  // hold no members.
  bool HasMembers(uint32_t index) const override { return FieldList(index).has_value(); }
  std::vector<PdbMember> Members(uint32_t index) const override;
};

// Copies every record LLVM yields. A stream that cannot be opened leaves its vector empty with a
// warning, so later lookups of its indexes find nothing.
void LlvmReader::ReadTypes() {
  auto read = [&](Expected<llvm::pdb::TpiStream&> stream, std::vector<CVType>& out, const char* what) {
    if (!stream) {
      warnings.push_back(std::string(what) + ": " + TakeError(stream.takeError()));
      return;
    }
    // LLVM 14's iterators drop their error flag, so a walk that stopped early is
    // told by the bytes it covered.
    uint64_t covered = 0;
    for (const CVType& t : stream->types(nullptr)) {
      out.push_back(t);
      covered += t.length();
    }
    if (covered != stream->getTypeRecordsSubstream().size())
      warnings.push_back(std::string(what) + ": a type record runs past its stream");
  };
  // Each stream is optional, and an absent one is not warned about.
  if (file->hasPDBTpiStream()) read(file->getPDBTpiStream(), types, "TPI stream");
  if (file->hasPDBIpiStream()) read(file->getPDBIpiStream(), ids, "IPI stream");
}

void LlvmReader::BuildFullDecls() const {
  // Set first, so the build runs at most once even when it finds no definition.
  fullDeclsBuilt = true;
  for (size_t i = 0; i < types.size(); ++i) {
    const CVType& t = types[i];
    TypeLeafKind k = t.kind();
    // Only tag records can be forward references that have a definition elsewhere.
    if (k != LF_CLASS && k != LF_STRUCTURE && k != LF_INTERFACE && k != LF_UNION && k != LF_ENUM) continue;
    std::optional<TagRecord> tag;
    if (k == LF_UNION) {
      if (auto u = DeserializeType<UnionRecord>(t)) tag = *u;
    } else if (k == LF_ENUM) {
      if (auto e = DeserializeType<EnumRecord>(t)) tag = *e;
    } else if (auto c = DeserializeType<ClassRecord>(t)) {
      tag = *c;
    }
    if (!tag || tag->isForwardRef()) continue;
    // The unique name is the key when present, and the plain name otherwise; Resolve builds its
    // key the same way.
    std::string key = tag->hasUniqueName() ? tag->getUniqueName().str() : tag->getName().str();
    // emplace keeps the first definition under a key; later ones with the same key are ignored.
    fullDecls.emplace(std::move(key), static_cast<uint32_t>(i + kFirstTypeIndex));
  }
}

// A forward reference's defining record, when the PDB holds one.
uint32_t LlvmReader::Resolve(uint32_t index) const {
  const CVType* t = Type(index);
  if (!t) return index;
  TypeLeafKind k = t->kind();
  if (k != LF_CLASS && k != LF_STRUCTURE && k != LF_INTERFACE && k != LF_UNION && k != LF_ENUM) return index;
  std::optional<TagRecord> tag;
  if (k == LF_UNION) {
    if (auto u = DeserializeType<UnionRecord>(*t)) tag = *u;
  } else if (k == LF_ENUM) {
    if (auto e = DeserializeType<EnumRecord>(*t)) tag = *e;
  } else if (auto c = DeserializeType<ClassRecord>(*t)) {
    tag = *c;
  }
  // Definitions and records that fail to decode come back unchanged, and so does a forward
  // reference with no definition in the map.
  if (!tag || !tag->isForwardRef()) return index;
  if (!fullDeclsBuilt) BuildFullDecls();
  auto it = fullDecls.find(tag->hasUniqueName() ? tag->getUniqueName().str() : tag->getName().str());
  return it == fullDecls.end() ? index : it->second;
}

// Builds a C-like spelling, and index 0 gives an empty name. Tags are named by their own record,
// so forward references need no Resolve here.
std::string LlvmReader::Name(uint32_t index, int depth) const {
  if (index == 0) return {};
  // "..." marks where the depth bound cut the name short.
  if (depth > kMaxTypeDepth) return "...";
  TypeIndex ti(index);
  if (ti.isSimple()) return TypeIndex::simpleTypeName(ti).str();
  const CVType* t = Type(index);
  // An index past the TPI records is shown by its number.
  if (!t) return "<type " + std::to_string(index) + ">";
  switch (t->kind()) {
    case LF_POINTER: {
      auto p = DeserializeType<PointerRecord>(*t);
      if (!p) break;
      std::string mark = p->getMode() == PointerMode::LValueReference ? "&"
                         : p->getMode() == PointerMode::RValueReference ? "&&" : "*";
      // Function referents are spliced into the function's spelling. "int (int)" has " (" at 3,
      // giving "int" + " (*)" + "(int)", which is "int (*)(int)".
      if (const CVType* r = Type(p->getReferentType().getIndex()); r && (r->kind() == LF_PROCEDURE || r->kind() == LF_MFUNCTION)) {
        // "int (*)(int)" rather than "int (int)*".
        std::string f = Name(p->getReferentType().getIndex(), depth + 1);
        size_t paren = f.find(" (");
        if (paren != std::string::npos) return f.substr(0, paren) + " (" + mark + ")" + f.substr(paren + 1);
      }
      // Any other referent gets the mark appended and then the pointer's own qualifiers, so a
      // const pointer to char reads "char* const".
      std::string s = Name(p->getReferentType().getIndex(), depth + 1) + mark;
      if (p->isConst()) s += " const";
      if (p->isVolatile()) s += " volatile";
      return s;
    }
    case LF_MODIFIER: {
      auto m = DeserializeType<ModifierRecord>(*t);
      if (!m) break;
      std::string prefix;
      // Modifiers are written before the modified type, as in "const volatile int".
      if ((m->getModifiers() & ModifierOptions::Const) != ModifierOptions::None) prefix += "const ";
      if ((m->getModifiers() & ModifierOptions::Volatile) != ModifierOptions::None) prefix += "volatile ";
      return prefix + Name(m->getModifiedType().getIndex(), depth + 1);
    }
    case LF_CLASS: case LF_STRUCTURE: case LF_INTERFACE:
      // Named by the record's plain name, whether it is a forward reference or a definition.
      if (auto c = DeserializeType<ClassRecord>(*t)) return c->getName().str();
      break;
    case LF_UNION:
      if (auto u = DeserializeType<UnionRecord>(*t)) return u->getName().str();
      break;
    case LF_ENUM:
      if (auto e = DeserializeType<EnumRecord>(*t)) return e->getName().str();
      break;
    case LF_ARRAY: {
      auto a = DeserializeType<ArrayRecord>(*t);
      if (!a) break;
      uint64_t element = Size(a->getElementType().getIndex(), depth + 1);
      // The count comes from the byte size: 40 bytes of 4-byte elements give "int[10]". An element
      // of unknown size 0 leaves the brackets empty.
      std::string count = element ? std::to_string(a->getSize() / element) : "";
      return Name(a->getElementType().getIndex(), depth + 1) + "[" + count + "]";
    }
    case LF_BITFIELD:
      if (auto b = DeserializeType<BitFieldRecord>(*t)) return Name(b->getType().getIndex(), depth + 1);
      break;
    case LF_PROCEDURE: case LF_MFUNCTION: {
      uint32_t ret = 0, args = 0;
      if (t->kind() == LF_PROCEDURE) {
        auto p = DeserializeType<ProcedureRecord>(*t);
        if (!p) break;
        ret = p->getReturnType().getIndex(), args = p->getArgumentList().getIndex();
      } else {
        auto p = DeserializeType<MemberFunctionRecord>(*t);
        if (!p) break;
        ret = p->getReturnType().getIndex(), args = p->getArgumentList().getIndex();
      }
      // Spelled "ret (a, b)", with parameters listed only when the argument list index names an
      // LF_ARGLIST record.
      std::string s = Name(ret, depth + 1) + " (";
      if (const CVType* list = Type(args); list && list->kind() == LF_ARGLIST) {
        if (auto al = DeserializeType<ArgListRecord>(*list)) {
          for (size_t i = 0; i < al->getIndices().size(); ++i) {
            if (i) s += ", ";
            s += Name(al->getIndices()[i].getIndex(), depth + 1);
          }
        }
      }
      return s + ")";
    }
    default: break;
  }
  // Other kinds, and records that fail to decode, are shown by number.
  return "<type " + std::to_string(index) + ">";
}

// Maps a type to a SymTag value. Modifiers and bit fields take the tag of the type they wrap,
// within the depth bound.
uint8_t LlvmReader::Tag(uint32_t index, int depth) const {
  if (index == 0 || depth > kMaxTypeDepth) return SymTagNull;
  TypeIndex ti(index);
  // A simple index in direct mode is a base type, and every other simple mode is a pointer.
  if (ti.isSimple()) return ti.getSimpleMode() == SimpleTypeMode::Direct ? SymTagBaseType : SymTagPointerType;
  const CVType* t = Type(index);
  if (!t) return SymTagNull;
  switch (t->kind()) {
    case LF_POINTER: return SymTagPointerType;
    case LF_MODIFIER:
      if (auto m = DeserializeType<ModifierRecord>(*t)) return Tag(m->getModifiedType().getIndex(), depth + 1);
      return SymTagNull;
    case LF_CLASS: case LF_STRUCTURE: case LF_INTERFACE: case LF_UNION: return SymTagUDT;
    case LF_ENUM: return SymTagEnum;
    case LF_ARRAY: return SymTagArrayType;
    case LF_PROCEDURE: case LF_MFUNCTION: return SymTagFunctionType;
    case LF_BITFIELD:
      if (auto b = DeserializeType<BitFieldRecord>(*t)) return Tag(b->getType().getIndex(), depth + 1);
      return SymTagNull;
    default: return SymTagNull;
  }
}

// Size in bytes, where 0 means unknown.
uint64_t LlvmReader::Size(uint32_t index, int depth) const {
  if (index == 0 || depth > kMaxTypeDepth) return 0;
  TypeIndex ti(index);
  if (ti.isSimple()) {
    switch (ti.getSimpleMode()) {
      case SimpleTypeMode::Direct: return SimpleKindSize(ti.getSimpleKind());
      // Simple pointers are 8 bytes in the 64- and 128-bit near modes and 4 in every other mode.
      case SimpleTypeMode::NearPointer64: case SimpleTypeMode::NearPointer128: return 8;
      default: return 4;
    }
  }
  // Forward references are resolved first, because only the definition carries a size.
  index = Resolve(index);
  const CVType* t = Type(index);
  if (!t) return 0;
  switch (t->kind()) {
    case LF_POINTER:
      // A pointer record whose size is 0 falls back to the machine's pointer size.
      if (auto p = DeserializeType<PointerRecord>(*t)) return p->getSize() ? p->getSize() : PointerSize();
      return 0;
    case LF_MODIFIER:
      if (auto m = DeserializeType<ModifierRecord>(*t)) return Size(m->getModifiedType().getIndex(), depth + 1);
      return 0;
    case LF_CLASS: case LF_STRUCTURE: case LF_INTERFACE:
      if (auto c = DeserializeType<ClassRecord>(*t)) return c->getSize();
      return 0;
    case LF_UNION:
      if (auto u = DeserializeType<UnionRecord>(*t)) return u->getSize();
      return 0;
    case LF_ENUM:
      // An enum is the size of its underlying type.
      if (auto e = DeserializeType<EnumRecord>(*t)) return Size(e->getUnderlyingType().getIndex(), depth + 1);
      return 0;
    case LF_ARRAY:
      if (auto a = DeserializeType<ArrayRecord>(*t)) return a->getSize();
      return 0;
    case LF_BITFIELD:
      if (auto b = DeserializeType<BitFieldRecord>(*t)) return Size(b->getType().getIndex(), depth + 1);
      return 0;
    default: return 0;
  }
}

// Returns the field list index of a defined class, union or enum. It returns nullopt for any other
// kind and for a forward reference that Resolve cannot map.
std::optional<uint32_t> LlvmReader::FieldList(uint32_t index) const {
  const CVType* t = Type(Resolve(index));
  if (!t) return std::nullopt;
  switch (t->kind()) {
    case LF_CLASS: case LF_STRUCTURE: case LF_INTERFACE:
      if (auto c = DeserializeType<ClassRecord>(*t); c && !c->isForwardRef()) return c->getFieldList().getIndex();
      break;
    case LF_UNION:
      if (auto u = DeserializeType<UnionRecord>(*t); u && !u->isForwardRef()) return u->getFieldList().getIndex();
      break;
    case LF_ENUM:
      if (auto e = DeserializeType<EnumRecord>(*t); e && !e->isForwardRef()) return e->getFieldList().getIndex();
      break;
    default: break;
  }
  return std::nullopt;
}

namespace {

// Collects data members, base classes and enumerators of one field list.
class MemberCollector : public TypeVisitorCallbacks {
 public:
  // Appends to the caller's vector. One collector visits one field list, and Members reads
  // continuation afterwards.
  MemberCollector(const LlvmReader& impl, std::vector<PdbMember>& out) : impl_(impl), out_(out) {}
  // The index of the next part of a split field list, or 0 when the visited list had none.
  uint32_t continuation = 0;

  // A member's type name, tag and size are taken from its type at depth 0. A bit field member also
  // records its bit offset and width.
  Error visitKnownMember(CVMemberRecord&, DataMemberRecord& r) override {
    PdbMember m;
    m.name = r.getName().str();
    m.offset = static_cast<uint32_t>(r.getFieldOffset());
    uint32_t type = r.getType().getIndex();
    m.typeName = impl_.Name(type, 0);
    m.typeTag = impl_.Tag(type, 0);
    m.length = impl_.Size(type, 0);
    if (const CVType* t = impl_.Type(type); t && t->kind() == LF_BITFIELD) {
      if (auto b = DeserializeType<BitFieldRecord>(*t)) m.bitPosition = b->getBitOffset(), m.bitLength = b->getBitSize();
    }
    out_.push_back(std::move(m));
    return Error::success();
  }
  // A base class is named after its type, and its size is that type's size.
  Error visitKnownMember(CVMemberRecord&, BaseClassRecord& r) override {
    PdbMember m;
    m.name = impl_.Name(r.getBaseType().getIndex(), 0);
    m.typeName = m.name;
    m.typeTag = SymTagBaseClass;
    m.offset = static_cast<uint32_t>(r.getBaseOffset());
    m.length = impl_.Size(r.getBaseType().getIndex(), 0);
    m.isBaseClass = true;
    out_.push_back(std::move(m));
    return Error::success();
  }
  Error visitKnownMember(CVMemberRecord&, EnumeratorRecord& r) override {
    PdbMember m;
    m.name = r.getName().str();
    m.isEnumerator = true;
    // Signed values are sign-extended and unsigned ones zero-extended before being stored as a
    // 64-bit signed value.
    m.value = r.getValue().isSigned() ? r.getValue().getSExtValue() : static_cast<int64_t>(r.getValue().getZExtValue());
    out_.push_back(std::move(m));
    return Error::success();
  }
  Error visitKnownMember(CVMemberRecord&, ListContinuationRecord& r) override {
    continuation = r.getContinuationIndex().getIndex();
    return Error::success();
  }

 private:
  const LlvmReader& impl_;
  std::vector<PdbMember>& out_;
};

}  // namespace

// Copied in order, so section n sits at index n-1 for Rva.
void LlvmReader::ReadSections(llvm::pdb::DbiStream& dbi) {
  for (const object::coff_section& s : dbi.getSectionHeaders()) sections.push_back(s);
}

// Type name, tag and length are worked out now, so a data symbol needs no further type lookups.
void LlvmReader::AddDataSymbol(SymbolOrigin origin, const DataSym& d, uint32_t module) {
  PdbSymbol s;
  s.origin = origin;
  s.tag = SymTagData;
  s.section = d.Segment;
  s.offset = d.DataOffset;
  s.rva = Rva(d.Segment, d.DataOffset);
  s.typeIndex = d.Type.getIndex();
  s.typeName = Name(s.typeIndex, 0);
  s.typeTag = Tag(s.typeIndex, 0);
  s.length = Size(s.typeIndex, 0);
  s.name = d.Name.str();
  s.module = module;
  symbols.push_back(std::move(s));
}

void LlvmReader::ReadPublicsAndGlobals(llvm::pdb::DbiStream& dbi) {
  // Without a symbol record stream, neither publics nor globals are read.
  if (!file->hasPDBSymbolStream()) return;
  auto records = file->getPDBSymbolStream();
  if (!records) {
    warnings.push_back("symbol record stream: " + TakeError(records.takeError()));
    return;
  }
  // The hash tables hold offsets into the record stream; index the records once.
  std::unordered_map<uint32_t, CVSymbol> byOffset;
  uint64_t covered = 0;
  const CVSymbolArray& array = records->getSymbolArray();
  for (auto it = array.begin(), end = array.end(); it != end; ++it) {
    // it.offset() is the record's byte offset in the stream, which is the value the hash tables
    // hold.
    byOffset.emplace(it.offset(), *it);
    covered += it->length();
  }
  // As with types, a walk that stopped early covers fewer bytes than the stream holds.
  if (covered != array.getUnderlyingStream().getLength())
    warnings.push_back("symbol record stream: a record runs past its stream");
  (void)dbi;

  // Looks each hash-table offset up in byOffset. Offsets that match no record start are warned
  // about and skipped.
  auto walk = [&](const llvm::pdb::GSIHashTable& table, SymbolOrigin origin) {
    for (uint32_t offset : table) {
      auto found = byOffset.find(offset);
      if (found == byOffset.end()) {
        warnings.push_back("symbol hash table: an entry points outside the record stream");
        continue;
      }
      const CVSymbol& sym = found->second;
      switch (sym.kind()) {
        case S_PUB32: {
          PublicSym32 p(SymbolRecordKind::PublicSym32);
          if (!Deserialize(sym, p)) break;
          PdbSymbol s;
          s.origin = origin;
          s.tag = SymTagPublicSymbol;
          // Either the code flag or the function flag marks a public as code.
          s.isCode = (p.Flags & (PublicSymFlags::Code | PublicSymFlags::Function)) != PublicSymFlags::None;
          s.section = p.Segment;
          s.offset = p.Offset;
          s.rva = Rva(p.Segment, p.Offset);
          s.name = p.Name.str();
          symbols.push_back(std::move(s));
          break;
        }
        case S_GDATA32: case S_LDATA32: case S_GTHREAD32: case S_LTHREAD32: {
          // Thread-local records decode into their own type and are copied into a DataSym, so both
          // kinds go through AddDataSymbol.
          if (sym.kind() == S_GTHREAD32 || sym.kind() == S_LTHREAD32) {
            ThreadLocalDataSym t(static_cast<SymbolRecordKind>(sym.kind()));
            if (!Deserialize(sym, t)) break;
            DataSym d(SymbolRecordKind::GlobalData);
            d.Type = t.Type, d.DataOffset = t.DataOffset, d.Segment = t.Segment, d.Name = t.Name;
            AddDataSymbol(origin, d, 0xFFFFFFFF);
          } else {
            DataSym d(static_cast<SymbolRecordKind>(sym.kind()));
            if (Deserialize(sym, d)) AddDataSymbol(origin, d, 0xFFFFFFFF);
          }
          break;
        }
        default: break;  // procedure references and UDTs: the modules hold the procedures
      }
    }
  };
  // Publics are walked before globals, so their symbols come first.
  if (file->hasPDBPublicsStream()) {
    if (auto publics = file->getPDBPublicsStream())
      walk(publics->getPublicsTable(), SymbolOrigin::Public);
    else
      warnings.push_back("publics stream: " + TakeError(publics.takeError()));
  }
  if (file->hasPDBGlobalsStream()) {
    if (auto globals = file->getPDBGlobalsStream())
      walk(globals->getGlobalsTable(), SymbolOrigin::Global);
    else
      warnings.push_back("globals stream: " + TakeError(globals.takeError()));
  }
}

// Reads one module's procedures, thunks, labels, data, locals and line numbers. modi is the
// module's index in the DBI list. fileIds is shared by all modules, so each source path gets one
// index in files.
void LlvmReader::ReadModule(const llvm::pdb::DbiModuleDescriptor& desc, uint32_t modi,
                               std::map<std::string, uint32_t>& fileIds) {
  uint16_t streamIndex = desc.getModuleStreamIndex();
  // A module whose stream index is 0xFFFF has no stream to read.
  if (streamIndex == 0xFFFF) return;
  auto stream = file->safelyCreateIndexedStream(streamIndex);
  if (!stream) {
    warnings.push_back("module stream: " + TakeError(stream.takeError()));
    return;
  }
  llvm::pdb::ModuleDebugStreamRef mod(desc, std::move(*stream));
  if (Error e = mod.reload()) {
    warnings.push_back("module " + desc.getModuleName().str() + ": " + TakeError(std::move(e)));
    return;
  }
  // Total bytes of the records walked, compared after the loop with the substream length.
  uint64_t covered = 0;
  // procRva and inProc tie each local to the procedure that opened it; locals outside a procedure
  // are dropped.
  uint32_t procRva = 0;
  bool inProc = false;
  // The frame register of the current procedure's locals (S_FRAMEPROC).
  uint16_t frameReg = 0;
  const CPUType cpu = is64 ? CPUType::X64 : CPUType::Intel80386;
  // The S_LOCAL waiting for its location record. Every path that pushes to locals clears it first,
  // so it never points into storage that a later push_back has moved.
  PdbLocal* pendingLocal = nullptr;
  for (const CVSymbol& sym : mod.symbols(nullptr)) {
    covered += sym.length();
    switch (sym.kind()) {
      case S_GPROC32: case S_LPROC32: case S_GPROC32_ID: case S_LPROC32_ID: {
        ProcSym p(static_cast<SymbolRecordKind>(sym.kind()));
        if (!Deserialize(sym, p)) break;
        PdbSymbol s;
        s.origin = SymbolOrigin::Module;
        s.tag = SymTagFunction;
        s.isCode = true;
        s.section = p.Segment;
        s.offset = p.CodeOffset;
        s.rva = Rva(p.Segment, p.CodeOffset);
        s.length = p.CodeSize;
        s.name = p.Name.str();
        s.module = modi;
        uint32_t type = p.FunctionType.getIndex();
        if (sym.kind() == S_GPROC32_ID || sym.kind() == S_LPROC32_ID) {
          // The IPI's function id names the TPI signature.
          type = 0;
          // An index outside ids, or a record of another kind, leaves type 0, so the name is empty
          // and the tag is SymTagNull.
          if (uint32_t i = p.FunctionType.getIndex(); i >= kFirstTypeIndex && i - kFirstTypeIndex < ids.size()) {
            const CVType& id = ids[i - kFirstTypeIndex];
            if (id.kind() == LF_FUNC_ID) {
              if (auto f = DeserializeType<FuncIdRecord>(id)) type = f->getFunctionType().getIndex();
            } else if (id.kind() == LF_MFUNC_ID) {
              if (auto f = DeserializeType<MemberFuncIdRecord>(id)) type = f->getFunctionType().getIndex();
            }
          }
        }
        s.typeIndex = type;
        s.typeName = Name(type, 0);
        s.typeTag = type ? SymTagFunctionType : SymTagNull;
        // Locals that follow inherit this RVA until S_END or S_PROC_ID_END.
        procRva = s.rva;
        inProc = true;
        // Reset, so that a procedure without S_FRAMEPROC does not take the previous procedure's
        // register.
        frameReg = 0;
        symbols.push_back(std::move(s));
        break;
      }
      case S_THUNK32: {
        Thunk32Sym t(SymbolRecordKind::Thunk32Sym);
        if (!Deserialize(sym, t)) break;
        PdbSymbol s;
        s.origin = SymbolOrigin::Module;
        s.tag = SymTagThunk;
        s.isCode = true;
        s.section = t.Segment;
        s.offset = t.Offset;
        s.rva = Rva(t.Segment, t.Offset);
        s.length = t.Length;
        s.name = t.Name.str();
        s.module = modi;
        symbols.push_back(std::move(s));
        break;
      }
      case S_LABEL32: {
        LabelSym l(SymbolRecordKind::LabelSym);
        if (!Deserialize(sym, l)) break;
        PdbSymbol s;
        s.origin = SymbolOrigin::Module;
        s.tag = SymTagLabel;
        s.isCode = true;
        s.section = l.Segment;
        s.offset = l.CodeOffset;
        s.rva = Rva(l.Segment, l.CodeOffset);
        s.name = l.Name.str();
        s.module = modi;
        symbols.push_back(std::move(s));
        break;
      }
      case S_GDATA32: case S_LDATA32: {
        DataSym d(static_cast<SymbolRecordKind>(sym.kind()));
        // Statics inside a function are listed too; their RVA is their own.
        if (Deserialize(sym, d)) AddDataSymbol(SymbolOrigin::Module, d, modi);
        break;
      }
      case S_FRAMEPROC: {
        FrameProcSym f(SymbolRecordKind::FrameProcSym);
        // The register is chosen for the CPU type that follows from is64.
        if (Deserialize(sym, f)) frameReg = static_cast<uint16_t>(f.getLocalFramePtrReg(cpu));
        break;
      }
      case S_LOCAL: {
        // Cleared first, so def-range records after a local that is dropped attach to nothing.
        pendingLocal = nullptr;
        LocalSym l(SymbolRecordKind::LocalSym);
        if (!inProc || !Deserialize(sym, l)) break;
        PdbLocal v;
        v.procRva = procRva;
        v.name = l.Name.str();
        v.typeName = Name(l.Type.getIndex(), 0);
        v.isParameter = (l.Flags & LocalSymFlags::IsParameter) != LocalSymFlags::None;
        locals.push_back(std::move(v));
        pendingLocal = &locals.back();
        break;
      }
      case S_DEFRANGE_FRAMEPOINTER_REL: {
        DefRangeFramePointerRelSym r(SymbolRecordKind::DefRangeFramePointerRelSym);
        // Only the first location record after an S_LOCAL is applied; once frameRelative is set,
        // later ranges for that local are ignored.
        if (pendingLocal && !pendingLocal->frameRelative && Deserialize(sym, r)) {
          pendingLocal->offset = r.Hdr.Offset;
          // Frame-pointer-relative ranges use the register from the procedure's S_FRAMEPROC, or 0
          // when none has been seen.
          pendingLocal->reg = frameReg;
          pendingLocal->frameRelative = true;
        }
        break;
      }
      case S_DEFRANGE_FRAMEPOINTER_REL_FULL_SCOPE: {
        DefRangeFramePointerRelFullScopeSym r(SymbolRecordKind::DefRangeFramePointerRelFullScopeSym);
        if (pendingLocal && !pendingLocal->frameRelative && Deserialize(sym, r)) {
          pendingLocal->offset = r.Offset;
          pendingLocal->reg = frameReg;
          pendingLocal->frameRelative = true;
        }
        break;
      }
      case S_DEFRANGE_REGISTER_REL: {
        DefRangeRegisterRelSym r(SymbolRecordKind::DefRangeRegisterRelSym);
        if (pendingLocal && !pendingLocal->frameRelative && Deserialize(sym, r)) {
          pendingLocal->offset = r.Hdr.BasePointerOffset;
          // Register-relative ranges name their own base register.
          pendingLocal->reg = r.Hdr.Register;
          pendingLocal->frameRelative = true;
        }
        break;
      }
      case S_REGREL32: {
        // This record carries its own location, so no earlier S_LOCAL may claim the range records
        // after it.
        pendingLocal = nullptr;
        RegRelativeSym r(SymbolRecordKind::RegRelativeSym);
        if (!inProc || !Deserialize(sym, r)) break;
        PdbLocal v;
        v.procRva = procRva;
        v.name = r.Name.str();
        v.typeName = Name(r.Type.getIndex(), 0);
        v.offset = static_cast<int32_t>(r.Offset);
        v.reg = static_cast<uint16_t>(r.Register);
        v.frameRelative = true;
        // Above the return address on a frame-pointer frame.
        v.isParameter = v.offset > 0 && (r.Register == RegisterId::EBP || r.Register == RegisterId::RBP);
        locals.push_back(std::move(v));
        break;
      }
      case S_BPREL32: {
        pendingLocal = nullptr;
        BPRelativeSym r(SymbolRecordKind::BPRelativeSym);
        if (!inProc || !Deserialize(sym, r)) break;
        PdbLocal v;
        v.procRva = procRva;
        v.name = r.Name.str();
        v.typeName = Name(r.Type.getIndex(), 0);
        v.offset = r.Offset;
        v.reg = static_cast<uint16_t>(is64 ? RegisterId::RBP : RegisterId::EBP);
        v.frameRelative = true;
        // As with EBP or RBP in S_REGREL32, a positive offset counts as a parameter.
        v.isParameter = v.offset > 0;
        locals.push_back(std::move(v));
        break;
      }
      // Any S_END or S_PROC_ID_END closes the current procedure and drops a pending local.
      case S_END: case S_PROC_ID_END:
        inProc = false;
        pendingLocal = nullptr;
        break;
      default: break;
    }
  }
  // The symbols substream starts with a 4-byte signature.
  if (covered + 4 != mod.getSymbolsSubstream().StreamData.getLength())
    warnings.push_back("module " + desc.getModuleName().str() + ": a symbol record runs past its stream");

  // Line numbers: each lines subsection names files through the checksums subsection.
  if (!mod.hasDebugSubsections()) return;
  // A module without a checksums subsection gets no line numbers and no warning.
  auto checksums = mod.findChecksumsSubsection();
  if (!checksums) {
    consumeError(checksums.takeError());
    return;
  }
  auto strings = file->getStringTable();
  if (!strings) {
    warnings.push_back("string table: " + TakeError(strings.takeError()));
    return;
  }
  for (const DebugSubsectionRecord& sub : mod.subsections()) {
    if (sub.kind() != DebugSubsectionKind::Lines) continue;
    DebugLinesSubsectionRef lineSub;
    BinaryStreamReader reader(sub.getRecordData());
    if (Error e = lineSub.initialize(reader)) {
      warnings.push_back("line numbers: " + TakeError(std::move(e)));
      continue;
    }
    const LineFragmentHeader* header = lineSub.header();
    if (!header) continue;
    // base is the RVA of the contribution, and each entry's offset is relative to it.
    const uint32_t base = Rva(header->RelocSegment, header->RelocOffset);
    // end is a section offset, one past the contribution's last byte, not an RVA.
    const uint32_t end = header->RelocOffset + header->CodeSize;
    for (const LineColumnEntry& block : lineSub) {
      uint32_t fileId = 0xFFFFFFFF;
      // NameIndex is a byte offset into the checksums subsection, and at() finds the entry there.
      // A miss leaves fileId at 0xFFFFFFFF.
      auto entry = checksums->getArray().at(block.NameIndex);
      if (entry != checksums->getArray().end()) {
        auto name = strings->getStringForID(entry->FileNameOffset);
        if (name) {
          // A path seen before, in any module, reuses its index; a new path is appended to files.
          auto [it, inserted] = fileIds.emplace(name->str(), static_cast<uint32_t>(files.size()));
          if (inserted) files.push_back(name->str());
          fileId = it->second;
        } else {
          consumeError(name.takeError());
        }
      }
      const size_t first = lines.size();
      for (const LineNumberEntry& n : block.LineNumbers) {
        // Only the start line is kept, and columns are not read.
        LineInfo info(n.Flags);
        PdbLine l;
        l.rva = base + n.Offset;
        l.line = info.getStartLine();
        l.file = fileId;
        lines.push_back(l);
      }
      // Each entry runs to the next one, the last to the end of the contribution.
      for (size_t i = first; i < lines.size(); ++i) {
        // base - RelocOffset + end is the contribution's end RVA. With section address 0x0F00,
        // offset 0x100 and CodeSize 0x50, base is 0x1000 and the end is 0x1050, so a last entry at
        // 0x1040 is 0x10 long. Entries that go backwards get length 0.
        uint32_t next = i + 1 < lines.size() ? lines[i + 1].rva : base - header->RelocOffset + end;
        lines[i].length = next > lines[i].rva ? next - lines[i].rva : 0;
      }
    }
  }
}

// Modules are read in DBI order, then lines are sorted by RVA. The stable sort keeps entries with
// the same RVA in the order they were read.
void LlvmReader::ReadModules(llvm::pdb::DbiStream& dbi) {
  std::map<std::string, uint32_t> fileIds;
  const llvm::pdb::DbiModuleList& list = dbi.modules();
  for (uint32_t modi = 0; modi < list.getModuleCount(); ++modi) ReadModule(list.getModuleDescriptor(modi), modi, fileIds);
  std::stable_sort(lines.begin(), lines.end(), [](const PdbLine& a, const PdbLine& b) { return a.rva < b.rva; });
}

void LlvmReader::ReadFrames(llvm::pdb::DbiStream& dbi) {
  // Old FPO records count locals, parameters and saved registers in 4-byte words, so each count is
  // scaled to bytes. frameType keeps the record's two-bit frame kind.
  for (const object::FpoData& f : dbi.getOldFpoRecords()) {
    PdbFrame fr;
    fr.rva = f.Offset;
    fr.blockLength = f.Size;
    fr.localsLength = f.NumLocals * 4;
    fr.paramsLength = uint32_t{f.NumParams} * 4;
    fr.savedRegsLength = static_cast<uint32_t>(f.getNumSavedRegs()) * 4;
    fr.prologLength = static_cast<uint32_t>(f.getPrologSize());
    fr.frameType = static_cast<uint32_t>(f.getFP()) & 3;
    fr.systemExceptions = f.hasSEH();
    frames.push_back(fr);
  }
  // New FPO records are appended after the old ones, all with frameType 3. They also carry max
  // stack and the C++ exception and function-start flags.
  if (dbi.hasNewFpoRecords()) {
    for (const FrameData& f : dbi.getNewFpoRecords()) {
      PdbFrame fr;
      fr.rva = f.RvaStart;
      fr.blockLength = f.CodeSize;
      fr.localsLength = f.LocalSize;
      fr.paramsLength = f.ParamsSize;
      fr.savedRegsLength = f.SavedRegsSize;
      fr.prologLength = f.PrologSize;
      fr.maxStack = f.MaxStackSize;
      fr.frameType = 3;
      fr.systemExceptions = (f.Flags & FrameData::HasSEH) != 0;
      fr.cppExceptions = (f.Flags & FrameData::HasEH) != 0;
      fr.functionStart = (f.Flags & FrameData::IsFunctionStart) != 0;
      frames.push_back(fr);
    }
  }
}

// Collects a type's members across its continuation chain in list order; a type without a field
// list gives an empty vector.
std::vector<PdbMember> LlvmReader::Members(uint32_t typeIndex) const {
  std::vector<PdbMember> out;
  auto list = FieldList(typeIndex);
  // A continuation chain is followed until it comes back to a list already read.
  std::vector<uint32_t> seen;
  uint32_t index = list.value_or(0);
  // seen stops a loop: if list A continues to B and B back to A, each is read once. A continuation
  // of 0 ends the walk normally.
  while (index && std::find(seen.begin(), seen.end(), index) == seen.end()) {
    const CVType* t = Type(index);
    // A continuation that is not a field list record stops the walk, keeping the members gathered
    // so far.
    if (!t || t->kind() != LF_FIELDLIST) break;
    seen.push_back(index);
    MemberCollector collector(*this, out);
    // A member record that fails to decode ends the walk, keeping what was collected.
    if (Error e = visitMemberRecordStream(t->content(), collector)) {
      consumeError(std::move(e));
      break;
    }
    index = collector.continuation;
  }
  return out;
}

namespace {

// Returns a fully read reader, which the caller then owns, or null with error set.
PdbReader* OpenReader(const uint8_t* data, size_t size, std::string& error) {
  const ByteView bytes(data, size);
  auto impl = std::make_unique<LlvmReader>();
  impl->bytes = bytes;
  // The stream wraps the caller's buffer through a non-owning ArrayRef, so data must outlive the
  // reader.
  auto stream = std::make_unique<BinaryByteStream>(ArrayRef<uint8_t>(bytes.Base(), bytes.Size()), support::little);
  impl->file = std::make_unique<PDBFile>("", std::move(stream), impl->allocator);
  // Headers and the stream directory are parsed before any stream is opened, and a failure in
  // either aborts the open.
  if (Error e = impl->file->parseFileHeaders()) {
    error = "bad MSF container: " + TakeError(std::move(e));
    return nullptr;
  }
  if (Error e = impl->file->parseStreamData()) {
    error = "bad MSF stream directory: " + TakeError(std::move(e));
    return nullptr;
  }
  auto info = impl->file->getPDBInfoStream();
  if (!info) {
    error = "no PDB info stream: " + TakeError(info.takeError());
    return nullptr;
  }
  GUID guid = info->getGuid();
  std::copy(std::begin(guid.Guid), std::end(guid.Guid), impl->identity.guid.begin());
  // The info stream's age is kept only when there is no DBI stream, whose age replaces it.
  impl->identity.age = info->getAge();
  impl->identity.signature = info->getSignature();

  llvm::pdb::DbiStream* dbi = nullptr;
  // Without a DBI stream the reader still opens, with types but no sections, symbols, lines or
  // frames.
  if (impl->file->hasPDBDbiStream()) {
    auto d = impl->file->getPDBDbiStream();
    if (!d) {
      error = "bad DBI stream: " + TakeError(d.takeError());
      return nullptr;
    }
    dbi = &*d;
    impl->identity.age = dbi->getAge();
    llvm::pdb::PDB_Machine machine = dbi->getMachineType();
    // AMD64, ARM64 and IA-64 count as 64-bit, and every other machine as 32-bit.
    impl->is64 = machine == llvm::pdb::PDB_Machine::Amd64 || machine == llvm::pdb::PDB_Machine::Arm64 ||
                 machine == llvm::pdb::PDB_Machine::Ia64;
  }
  // Types and ids come first because symbol reading names types and resolves function ids.
  // Sections come before symbols because Rva needs them.
  impl->ReadTypes();
  if (dbi) {
    impl->ReadSections(*dbi);
    impl->ReadPublicsAndGlobals(*dbi);
    impl->ReadModules(*dbi);
    impl->ReadFrames(*dbi);
  }
  // Ownership passes to the caller as a raw pointer.
  return impl.release();
}

}  // namespace

// The module's entry (see OpenPdbReaderFn). No exception leaves it.
extern "C" PdbReader* TarvexOpenPdbReader(const uint8_t* data, size_t size, std::string* error) {
  // error must point to a string, and it is written only on failure.
  try {
    return OpenReader(data, size, *error);
  } catch (const std::bad_alloc&) {
    *error = "out of memory reading the program database";
  } catch (const std::exception& e) {
    *error = std::string("the program database cannot be read: ") + e.what();
  }
  return nullptr;
}

}  // namespace platform::pdb
