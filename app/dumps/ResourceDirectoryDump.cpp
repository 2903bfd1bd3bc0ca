// The resource directory: the root, the type, name and language levels, and the data
// entries. Offsets are relative to the directory's start.
#include "dumps/DirectoryReader.h"
#include "dumps/ResourceDumps.h"

namespace tarvex::dumps {

using common::NumberFormats;
using detail::Reader;
using detail::Stamp;

namespace {

// The 16-byte header at the start of every directory level; the entries counted by named come
// before the id entries.
struct DirectoryHeader {
  uint32_t characteristics = 0, stamp = 0;
  uint16_t major = 0, minor = 0, named = 0, ids = 0;
};

// Prints the directory tree through a Reader that appends to lines and can report Full; every
// offset it passes around is relative to the directory's start.
class ResourceDirectoryDump {
 public:
  ResourceDirectoryDump(const DirectoryInput& in, const NumberFormats& f, std::vector<std::string>& lines)
      : r_(in, f, lines), f_(f) {}

  void Run() {
    r_.Starting();
    auto root = Header(0);
    // If the root header does not fit, only the past-end line is printed.
    if (!root) return void(r_.Add(kPastEnd));
    r_.Add("Characteristics:       " + f_.Hex8(root->characteristics));
    r_.Add("TimeDateStamp:         " + f_.Hex8(root->stamp) + (root->stamp ? " (" + Stamp(root->stamp) + ")" : ""));
    r_.Add("MajorVersion:          " + f_.Hex4(root->major));
    r_.Add("MinorVersion:          " + f_.Hex4(root->minor));
    r_.Add("NumberOfNamedEntries:  " + f_.Hex4(root->named));
    r_.Add("NumberOfIdEntries:     " + f_.Hex4(root->ids));
    Entries(0, *root, 1);
  }

 private:
  // The bytes at a directory-relative offset, inside the section that holds the directory.
  template <typename T>
  std::optional<T> Value(uint64_t offset) const {
    // Adds the directory's location to the relative offset before reading; a value that does not
    // fit gives nullopt.
    return r_.RelativeValue<T>(r_.In().location + offset);
  }

  std::optional<DirectoryHeader> Header(uint64_t offset) const {
    auto characteristics = Value<uint32_t>(offset), stamp = Value<uint32_t>(offset + 4);
    auto major = Value<uint16_t>(offset + 8), minor = Value<uint16_t>(offset + 10);
    auto named = Value<uint16_t>(offset + 12), ids = Value<uint16_t>(offset + 14);
    // If any one of the six fields is missing, the whole header is rejected.
    if (!characteristics || !stamp || !major || !minor || !named || !ids) return std::nullopt;
    return DirectoryHeader{*characteristics, *stamp, *major, *minor, *named, *ids};
  }

  void SubHeader(const std::string& pad, const DirectoryHeader& h) {
    r_.Add(pad + "Characteristics:       " + f_.Hex8(h.characteristics));
    r_.Add(pad + "TimeDateStamp:          " + f_.Hex8(h.stamp));
    r_.Add(pad + "MajorVersion:          " + f_.Hex4(h.major));
    r_.Add(pad + "MinorVersion:          " + f_.Hex4(h.minor));
    r_.Add(pad + "NumberOfNamedEntries:  " + f_.Hex4(h.named));
    r_.Add(pad + "NumberOfIdEntries:     " + f_.Hex4(h.ids));
  }

  // The entries of the directory at offset, at level 1 (types), 2 (names) or 3
  // (languages). The tree has three levels whatever its offsets say, so a directory
  // that points back at itself is printed three levels deep and no deeper.
  void Entries(uint64_t offset, const DirectoryHeader& h, int level) {
    // Summed in 32 bits, so 0xFFFF named entries plus 0xFFFF id entries give 0x1FFFE rather than
    // wrapping.
    const uint32_t total = uint32_t{h.named} + h.ids;
    for (uint32_t i = 0; i < total && !r_.Full(); ++i) {
      // Entries are 8 bytes each and follow the 16-byte header: entry 2 of a directory at 0x18
      // lies at 0x18 + 16 + 16 = 0x38.
      const uint64_t at = offset + 16 + 8 * uint64_t{i};
      auto name = Value<uint32_t>(at), data = Value<uint32_t>(at + 4);
      if (!name || !data) return void(r_.Add(kPastEnd));
      // Named entries come first, so with 2 named and 3 id entries, index 3 prints as Id Entry #2.
      const std::string title = i < h.named ? "Named Entry #" + std::to_string(i + 1)
                                            : "Id Entry #" + std::to_string(i - h.named + 1);
      // The high bit marks a subdirectory; the low 31 bits are the offset in either case.
      const uint32_t target = *data & 0x7FFFFFFF;
      if (level == 1) {
        r_.Add("  " + title);
        r_.Add("    Type:          " + f_.Hex8(*name));
        r_.Add("    OffsetToData:  " + f_.Hex8(*data));
      } else if (level == 2) {
        r_.Add("        " + title);
        r_.Add("          Name:          " + f_.Hex8(*name));
        r_.Add("          OffsetToData:  " + f_.Hex8(*data));
      } else {
        r_.Add("            " + title);
        r_.Add("              Lang:          " + f_.Hex8(*name));
        r_.Add("              OffsetToData:  " + f_.Hex8(*data));
        // At the language level every entry is read as a data entry, whatever its high bit says;
        // this is what limits the recursion to three levels.
        DataEntry(target);
        continue;
      }
      // At levels 1 and 2, a clear high bit means the entry points straight at a data entry.
      if (!(*data & 0x80000000)) {
        DataEntry(target);
        continue;
      }
      auto sub = Header(target);
      if (!sub) {
        // A subdirectory header that does not fit is reported, and the remaining sibling entries
        // are still listed.
        r_.Add(kPastEnd);
        continue;
      }
      SubHeader(level == 1 ? "      " : "            ", *sub);
      Entries(target, *sub, level + 1);
    }
  }

  void DataEntry(uint32_t offset) {
    // Reads the 16-byte data entry; unless all four words fit, only the past-end line is printed.
    auto rva = Value<uint32_t>(offset), size = Value<uint32_t>(offset + 4);
    auto codePage = Value<uint32_t>(offset + 8), reserved = Value<uint32_t>(offset + 12);
    if (!rva || !size || !codePage || !reserved) return void(r_.Add(kPastEnd));
    r_.Add("                OffsetToData:  " + f_.Hex8(*rva));
    r_.Add("                Size:          " + f_.Hex8(*size));
    r_.Add("                CodePage:      " + f_.Hex8(*codePage));
    r_.Add("                Reserved:      " + f_.Hex8(*reserved));
  }

  Reader r_;
  const NumberFormats& f_;
};

}  // namespace

void DumpResourceDirectory(const DirectoryInput& in, const NumberFormats& f, std::vector<std::string>& lines) {
  ResourceDirectoryDump(in, f, lines).Run();
}

}  // namespace tarvex::dumps
