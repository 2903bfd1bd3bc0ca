// Fixtures of the tree tests: export, import, delay-import and resource tables laid
// out into one section of a PeBuilder image, and a document opened on the result.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "PeBuilder.h"
#include "common/Settings.h"
#include "image/ImageDocument.h"

namespace tarvex::test {

// The bytes of one section, addressed by RVA.
class SectionLayout {
 public:
  // rva is the RVA of the section's first byte; every RVA handed out below is counted from it.
  explicit SectionLayout(uint32_t rva) : rva_(rva) {}
  uint32_t Rva() const { return rva_; }
  uint32_t End() const { return rva_ + static_cast<uint32_t>(bytes_.size()); }
  std::vector<uint8_t>& Bytes() { return bytes_; }

  // Pads with zeros up to a multiple of align, then appends n zero bytes and returns the RVA of
  // the first of them. For example, with 5 bytes held and align 4, three pad bytes are added and
  // the result is Rva() + 8. Because the new bytes are already zero, callers only write the
  // non-zero fields.
  uint32_t Reserve(size_t n, size_t align = 4) {
    while (bytes_.size() % align) bytes_.push_back(0);
    uint32_t at = End();
    bytes_.resize(bytes_.size() + n, 0);
    return at;
  }
  template <typename T>
  void Set(uint32_t rva, T value) {
    // Writes at the offset of rva within the section, so rva must lie in a range already handed
    // out by Reserve.
    Put<T>(bytes_, rva - rva_, value);
  }
  template <typename T>
  uint32_t Add(T value) {
    // Alignment is always 4 here, whatever sizeof(T) is.
    uint32_t at = Reserve(sizeof(T));
    Set(at, value);
    return at;
  }
  uint32_t AddString(const std::string& s) {
    // One byte beyond the text is reserved and left zero, which terminates the string; alignment 1
    // packs strings tightly.
    uint32_t at = Reserve(s.size() + 1, 1);
    std::memcpy(bytes_.data() + (at - rva_), s.data(), s.size());
    return at;
  }
  // A hint/name entry.
  uint32_t AddHintName(uint16_t hint, const std::string& name) {
    // Two-byte aligned: a 16-bit hint, then the name, then the zero left by Reserve.
    uint32_t at = Reserve(2 + name.size() + 1, 2);
    Set<uint16_t>(at, hint);
    std::memcpy(bytes_.data() + (at - rva_) + 2, name.data(), name.size());
    return at;
  }

 private:
  uint32_t rva_;
  std::vector<uint8_t> bytes_;
};

struct ExportSpec {
  uint32_t base = 1;
  // Entry i holds the RVA for ordinal base + i.
  std::vector<uint32_t> functions;                      // RVAs by index
  // The index is written as is into the name ordinal table, so it counts from 0, not from base.
  std::vector<std::pair<std::string, uint16_t>> names;  // name, function index
};

// Lays out an export directory; returns (RVA, size) for data directory 0.
inline platform::pe::DataDirectory AddExports(SectionLayout& s, const ExportSpec& e) {
  namespace pe = platform::pe;
  // The directory slot comes first and is filled last, once every RVA it points at is known.
  uint32_t dir = s.Reserve(sizeof(pe::ExportDirectory));
  uint32_t functions = s.Reserve(4 * e.functions.size());
  for (size_t i = 0; i < e.functions.size(); ++i) s.Set<uint32_t>(functions + 4 * i, e.functions[i]);
  uint32_t names = s.Reserve(4 * e.names.size());
  uint32_t ordinals = s.Reserve(2 * e.names.size());
  for (size_t i = 0; i < e.names.size(); ++i) {
    // Each name string is laid out after both tables, and its RVA goes into the name pointer table
    // in the order given.
    s.Set<uint32_t>(names + 4 * i, s.AddString(e.names[i].first));
    s.Set<uint16_t>(ordinals + 2 * i, e.names[i].second);
  }
  pe::ExportDirectory d{};
  d.Name = s.AddString("fixture.dll");
  d.Base = e.base;
  d.NumberOfFunctions = static_cast<uint32_t>(e.functions.size());
  d.NumberOfNames = static_cast<uint32_t>(e.names.size());
  d.AddressOfFunctions = functions;
  d.AddressOfNames = names;
  d.AddressOfNameOrdinals = ordinals;
  s.Set(dir, d);
  // The size runs from the directory to the current end, so it covers the tables and every string,
  // including the module name.
  return {dir, s.End() - dir};
}

// One imported function: a name, or an ordinal when name is empty.
struct ImportSpec {
  std::string name;
  uint32_t ordinal = 0;
};

struct ImportModuleSpec {
  std::string module;
  std::vector<ImportSpec> functions;
  uint32_t forwarderChain = 0xFFFFFFFFu;  // -1: the tree reads the lookup table
  bool withLookupTable = true;
};

// Thunk tables, names and descriptors; returns data directory 1.
inline platform::pe::DataDirectory AddImports(SectionLayout& s, const std::vector<ImportModuleSpec>& modules, bool is64) {
  namespace pe = platform::pe;
  // Thunk width: 8 bytes for PE32+, 4 for PE32.
  unsigned size = is64 ? 8 : 4;
  // The top bit of a thunk marks an import by ordinal.
  uint64_t top = is64 ? 0x8000000000000000ull : 0x80000000ull;
  std::vector<pe::ImportDescriptor> descriptors;
  for (const auto& m : modules) {
    // Each call lays out its own zero-terminated thunk table with its own hint/name entries. The
    // lookup and address tables are therefore equal in content but never share entries.
    auto table = [&]() {
      uint32_t at = s.Reserve(size * (m.functions.size() + 1), size);
      for (size_t i = 0; i < m.functions.size(); ++i) {
        const ImportSpec& f = m.functions[i];
        // A named import gets its position in the module as its hint.
        uint64_t entry = f.name.empty() ? (top | f.ordinal) : s.AddHintName(static_cast<uint16_t>(i), f.name);
        if (is64) s.Set<uint64_t>(at + size * i, entry);
        else s.Set<uint32_t>(at + size * i, static_cast<uint32_t>(entry));
      }
      return at;
    };
    pe::ImportDescriptor d{};
    // Separate statements keep the order fixed: the lookup table is laid out before the address
    // table. With withLookupTable false, only the address table exists.
    d.OriginalFirstThunk = m.withLookupTable ? table() : 0;
    d.FirstThunk = table();
    d.ForwarderChain = m.forwarderChain;
    d.Name = s.AddString(m.module);
    descriptors.push_back(d);
  }
  // One extra zeroed descriptor ends the array.
  uint32_t dir = s.Reserve(sizeof(pe::ImportDescriptor) * (descriptors.size() + 1));
  // Descriptors are placed 20 bytes apart.
  for (size_t i = 0; i < descriptors.size(); ++i) s.Set(dir + 20 * static_cast<uint32_t>(i), descriptors[i]);
  // The size counts the terminating descriptor too.
  return {dir, static_cast<uint32_t>(20 * (descriptors.size() + 1))};
}

struct DelayModuleSpec {
  std::string module;
  std::vector<ImportSpec> functions;
  bool rvaBased = true;  // Attributes 1; else the old VA-style descriptor
};

// Delay-load descriptors; the address table entries point at thunks at thunkBase +
// 16 * i (RVAs). Returns data directory 13.
inline platform::pe::DataDirectory AddDelayImports(SectionLayout& s, const std::vector<DelayModuleSpec>& modules,
                                                   uint64_t imageBase, uint32_t thunkBase, bool is64) {
  namespace pe = platform::pe;
  unsigned size = is64 ? 8 : 4;
  uint64_t top = is64 ? 0x8000000000000000ull : 0x80000000ull;
  std::vector<pe::DelayImportDescriptor> descriptors;
  uint32_t thunk = thunkBase;
  for (const auto& m : modules) {
    // The old descriptor form holds VAs, so its addresses get the low 32 bits of imageBase added.
    // RVA-based descriptors add 0.
    uint32_t adjust = m.rvaBased ? 0 : static_cast<uint32_t>(imageBase);
    uint32_t iat = s.Reserve(size * (m.functions.size() + 1), size);
    uint32_t names = s.Reserve(size * (m.functions.size() + 1), size);
    for (size_t i = 0; i < m.functions.size(); ++i) {
      const ImportSpec& f = m.functions[i];
      // The thunk counter runs across all modules. With thunkBase 0x3000, a first module of two
      // functions gets 0x3000 and 0x3010 and the next module starts at 0x3020, each plus
      // imageBase.
      uint64_t address = imageBase + thunk;
      thunk += 16;
      // Ordinal entries keep the flag bit and are never adjusted. Named ones get hint 0 and, for
      // VA-style descriptors, the image base added.
      uint64_t name = f.name.empty() ? (top | f.ordinal) : s.AddHintName(0, f.name) + adjust;
      if (is64) {
        s.Set<uint64_t>(iat + size * i, address);
        s.Set<uint64_t>(names + size * i, name);
      } else {
        s.Set<uint32_t>(iat + size * i, static_cast<uint32_t>(address));
        s.Set<uint32_t>(names + size * i, static_cast<uint32_t>(name));
      }
    }
    pe::DelayImportDescriptor d{};
    // Bit 0 of Attributes says that the descriptor's fields are RVAs.
    d.Attributes = m.rvaBased ? 1 : 0;
    d.DllNameRva = s.AddString(m.module) + adjust;
    d.ImportAddressTableRva = iat + adjust;
    d.ImportNameTableRva = names + adjust;
    descriptors.push_back(d);
  }
  // The descriptors, 32 bytes apart, are followed by one zeroed terminator that is counted in the
  // returned size.
  uint32_t dir = s.Reserve(sizeof(pe::DelayImportDescriptor) * (descriptors.size() + 1));
  for (size_t i = 0; i < descriptors.size(); ++i) s.Set(dir + 32 * static_cast<uint32_t>(i), descriptors[i]);
  return {dir, static_cast<uint32_t>(32 * (descriptors.size() + 1))};
}

// One resource type: an id (name empty) or a name, with items of one language each.
struct ResourceTypeSpec {
  uint32_t id = 0;
  std::string name;
  std::vector<std::pair<uint32_t, std::string>> items;  // item id (or 0 and a name), data
};

// A three-level resource tree; returns data directory 2.
inline platform::pe::DataDirectory AddResources(SectionLayout& s, const std::vector<ResourceTypeSpec>& types) {
  namespace pe = platform::pe;
  // A directory is a 16-byte header followed by 8-byte entries, one per type here.
  uint32_t root = s.Reserve(16 + 8 * types.size());
  auto directory = [&](uint32_t at, size_t named, size_t ids) {
    pe::ResourceDirectory d{};
    d.NumberOfNamedEntries = static_cast<uint16_t>(named);
    d.NumberOfIdEntries = static_cast<uint16_t>(ids);
    s.Set(at, d);
  };
  // Writes a length-prefixed string of 16-bit units, one per char. It returns the string's offset
  // from the root with the top bit set, as a named entry wants.
  auto nameEntry = [&](const std::string& name) {
    uint32_t at = s.Reserve(2 + 2 * name.size(), 2);
    s.Set<uint16_t>(at, static_cast<uint16_t>(name.size()));
    for (size_t i = 0; i < name.size(); ++i) s.Set<uint16_t>(at + 2 + 2 * static_cast<uint32_t>(i), name[i]);
    return (at - root) | 0x80000000u;
  };
  size_t namedTypes = 0;
  for (const auto& t : types) namedTypes += t.name.empty() ? 0 : 1;
  // The header counts named and id entries separately; named types are those with a non-empty
  // name.
  directory(root, namedTypes, types.size() - namedTypes);
  // Named entries first, as the format wants them.
  std::vector<const ResourceTypeSpec*> order;
  for (const auto& t : types)
    if (!t.name.empty()) order.push_back(&t);
  for (const auto& t : types)
    if (t.name.empty()) order.push_back(&t);
  // The position i in order is the entry slot in the root, so named types take the first slots.
  for (size_t i = 0; i < order.size(); ++i) {
    const ResourceTypeSpec& t = *order[i];
    // Second level: one id entry per item.
    uint32_t sub = s.Reserve(16 + 8 * t.items.size());
    directory(sub, 0, t.items.size());
    uint32_t entry = root + 16 + 8 * static_cast<uint32_t>(i);
    // Id types store the id itself; named types store the flagged offset of their string.
    s.Set<uint32_t>(entry, t.name.empty() ? t.id : nameEntry(t.name));
    // The top bit marks a subdirectory; the offset counts from the root.
    s.Set<uint32_t>(entry + 4, (sub - root) | 0x80000000u);
    for (size_t j = 0; j < t.items.size(); ++j) {
      // Third level: a directory with exactly one id entry, for one language.
      uint32_t lang = s.Reserve(16 + 8);
      directory(lang, 0, 1);
      uint32_t data = s.Reserve(16);
      // The data is stored with a terminating zero that Size below does not count.
      uint32_t bytes = s.AddString(t.items[j].second);
      pe::ResourceDataEntry de{};
      // OffsetToData is an RVA, while every other offset in the tree counts from the root.
      de.OffsetToData = bytes;
      de.Size = static_cast<uint32_t>(t.items[j].second.size());
      s.Set(data, de);
      s.Set<uint32_t>(lang + 16, 0x409);
      // Without the top bit, this entry points at a data entry, a leaf.
      s.Set<uint32_t>(lang + 20, data - root);
      uint32_t itemEntry = sub + 16 + 8 * static_cast<uint32_t>(j);
      s.Set<uint32_t>(itemEntry, t.items[j].first);
      // The item entry takes the id as given and points at its language directory.
      s.Set<uint32_t>(itemEntry + 4, (lang - root) | 0x80000000u);
    }
  }
  // The size covers the whole tree, including name strings and data.
  return {root, s.End() - root};
}

// Settings of the tests: C hex style, VAs in symbol lists, everything else default.
inline common::Settings TestSettings() {
  common::Settings s;
  s.ApplyHexStyle(1);
  // Symbol lists show VAs rather than RVAs.
  s.displayRVAs = false;
  return s;
}

// A document opened on bytes written to a temporary file.
class OpenedBytes {
 public:
  // Members initialise in declaration order, so settings_ is moved in before the document is built
  // on it, and the temporary file exists before Open.
  OpenedBytes(const std::vector<uint8_t>& bytes, const std::string& name, common::Settings settings = TestSettings(),
              int sortMode = 0)
      : settings_(std::move(settings)), path_(WriteTempFile(name, bytes)), doc_(std::make_unique<image::ImageDocument>(settings_)) {
    // The sort mode is set before Open, so the tree is built with it.
    doc_->tree.SetSortModeOnly(sortMode, false);
    // The load result is stored for Result(); this constructor neither checks it nor throws.
    result_ = doc_->Open(path_);
  }
  ~OpenedBytes() {
    // The document is destroyed before its file is deleted.
    doc_.reset();
    std::remove(path_.c_str());
  }
  image::ImageDocument& Doc() { return *doc_; }
  image::ImageTree& Tree() { return doc_->tree; }
  const image::LoadResult& Result() const { return result_; }
  std::string Text(bool fill = true) {
    // By default, lazy nodes are filled first so that their children appear in the copied text.
    if (fill) doc_->tree.FillAllLazyNodes();
    return image::CopyTreeText(doc_->tree.Tree(), "\n");
  }
  image::TreeNode* Find(const std::string& text) {
    image::NodeSelector sel;
    sel.text = text;
    return doc_->tree.SelectNode(sel);
  }

 private:
  common::Settings settings_;
  std::string path_;
  std::unique_ptr<image::ImageDocument> doc_;
  image::LoadResult result_;
};

// Children texts of a node.
inline std::vector<std::string> ChildTexts(const image::TreeNode* n) {
  std::vector<std::string> out;
  // A null node gives an empty list.
  for (size_t i = 0; n && i < n->ChildCount(); ++i) out.push_back(n->Child(i)->Text());
  return out;
}

}  // namespace tarvex::test
