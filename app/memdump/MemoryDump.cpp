// The memory dump view: opening by node or address, the line request and commands.
#include "memdump/MemoryDump.h"

#include <algorithm>
#include <cstring>

#include "common/Corvane.h"
#include "common/QueryHeap.h"
#include "dumps/DebugEntry.h"
#include "dumps/ViewNode.h"

namespace tarvex::memdump {

namespace {

namespace pe = platform::pe;
using image::ByteView;

// The optional header's dump starts 24 bytes after ntOffset, where this block ends.
constexpr uint64_t kFileHeaderDumpSize = 24;  // the NT signature and the file header
// Runs of a region laid out as in memory; only a hostile section table needs more.
constexpr size_t kMaxRuns = 1024;
// Search copies the region in pieces of this many bytes. Each piece is widened by the pattern
// length minus one.
constexpr uint64_t kSearchChunk = 1u << 16;

// File offsets (security directory, bound imports, debug data) index the file itself.
ByteView RawView(const image::InputSource& source) {
  // When a separate file view exists, it is used; otherwise the image view is used.
  return source.file.view ? source.FileView() : source.ImageView();
}

bool IsSeparateDebug(ByteView image) {
  return image.ReadOr<uint16_t>(0, 0) == pe::kSeparateDebugSignature;
}

bool IsEndRecord(const CvResourceRecord& r) {
  return r.Type == 0 && r.NameId == 0 && r.Text == nullptr && r.DataRva == 0 && r.DataSize == 0;
}

std::string SectionName(const pe::SectionHeader& s) {
  // A section name fills up to 8 bytes and need not end in a NUL, so strnlen caps its length.
  return std::string(reinterpret_cast<const char*>(s.Name), strnlen(reinterpret_cast<const char*>(s.Name), 8));
}

// Whether a virtual address lies inside a section under the current load address.
bool InSection(const image::InputSource& source, uint64_t address) {
  // The address must be at or above the load address and its RVA must fit in 32 bits. The RVA must
  // then fall inside a section, so header bytes are rejected.
  if (address < source.LoadAddress || address - source.LoadAddress > UINT32_MAX) return false;
  return image::FindSectionOfRva(source.ImageView(), static_cast<uint32_t>(address - source.LoadAddress));
}

}  // namespace

MemoryDump::MemoryDump(const common::Settings& settings, DumpServices services)
    : settings_(&settings), services_(std::move(services)) {
  // A memoryAlignment setting outside 0..3 is clamped to the nearest grouping.
  grouping_ = static_cast<Grouping>(std::clamp(settings.memoryAlignment, 0, 3));
}

bool MemoryDump::Fail(const char* reason) {
  // Stores the reason and returns false, so callers can write return Fail(...).
  failure_ = std::string("Internal logic error (") + kFormName + ") - " + reason;
  return false;
}

bool MemoryDump::SetRegion(ByteView memory, std::optional<uint64_t> offset, uint64_t size) {
  // The region must start at a byte inside memory and be non-empty. Its size may run past memory's
  // end.
  if (!offset || !memory.Contains(*offset, 1) || size == 0) return Fail("RealStartingAddressP is NULL or SizeOfObject = 0.");
  memory_ = memory;
  region_ = *offset;
  size_ = size;
  // The region starts inside memory. For example, memory of 0x1000 bytes, region 0xF00 and size
  // 0x200 give available_ = readable_ = 0x100.
  available_ = memory.Size() - region_;
  readable_ = std::min(size_, available_);
  runs_.assign(1, Run{memory.Base() + region_, readable_});
  return true;
}

bool MemoryDump::Locates(uint64_t rva) const {
  return image::LocateRva(source_->ImageView(), source_->SectionMapped, rva).has_value();
}

bool MemoryDump::SetImageRegion(uint64_t rva, uint64_t size, const char* failure) {
  const ByteView image = source_->ImageView();
  auto first = image::LocateRva(image, source_->SectionMapped, rva);
  if (!first) return Fail(failure);
  // An image laid out as in the file is one run of bytes, so the plain region setup is enough.
  if (!source_->SectionMapped) return SetRegion(image, first->offset, size);
  if (size == 0) return Fail("RealStartingAddressP is NULL or SizeOfObject = 0.");
  auto headers = platform::ReadPeHeaders(image);
  memory_ = image;
  // When the first piece is virtual zeros it has no file offset, so region_ is 0.
  region_ = first->zeros ? 0 : first->offset;
  size_ = size;
  runs_.clear();
  readable_ = 0;
  // A mapped image is stitched together from the pieces LocateRva returns. Each piece is either
  // file bytes or a zero tail. The loop stops at size, at the first RVA that does not locate, or
  // at kMaxRuns.
  for (auto run = first; run && readable_ < size && runs_.size() < kMaxRuns;
       run = image::LocateRva(image, headers ? &*headers : nullptr, rva + readable_)) {
    uint64_t n = std::min(run->size, size - readable_);
    runs_.push_back({run->zeros ? nullptr : image.Base() + run->offset, n});
    readable_ += n;
  }
  // Rows end where the located pieces end, even if the image view runs on.
  available_ = readable_;
  return true;
}

// start is each run's offset within the region. A run with no data is copied as zeros. The result
// falls short of count when the runs end first.
uint64_t MemoryDump::CopyRegion(uint64_t from, uint64_t count, uint8_t* out) const {
  uint64_t done = 0, start = 0;
  for (const Run& r : runs_) {
    if (done == count) break;
    uint64_t at = from + done;
    if (at < start + r.size) {
      uint64_t n = std::min(count - done, start + r.size - at);
      if (r.data) std::memcpy(out + done, r.data + (at - start), n);
      else std::memset(out + done, 0, n);
      done += n;
    }
    start += r.size;
  }
  return done;
}

// --- Opening ---

bool MemoryDump::OpenNode(const image::InputSource* source, const image::TreeNode* node) {
  if (!source || !source->View()) return Fail("InputSourceP = Nil");
  if (!node) return Fail("MainForm.MainTreeView.Selected is NULL.");
  source_ = source;
  pe64_ = source->Is64Bit;
  const uint8_t type = node->Data.NodeType;
  nodeType_ = type;
  switch (type) {
    // The caption is the node's own text, e.g. "Dump of .text".
    case 1: case 2: case 3: case 5: case 10: case 17: case 18: case 19: case 20: case 21: case 25: case 26:
    case 32: case 36: case 37: case 38: case 40: case 41: case 42: case 45: case 46: case 47:
    case image::NodeCertificate:
      caption_ = "Dump of " + node->Text();
      break;
    // A delay-loaded import offers Dump too; it is named under its module.
    case 8: case 13: case 15: case 24: case 27:
      // The parent's text is joined with the node's text by a colon. A node without a parent gets
      // an empty module part.
      caption_ = "Dump of " + (node->Parent() ? node->Parent()->Text() : std::string()) + ":" + node->Text();
      break;
    default:
      return Fail("NodeType is not recognized");
  }
  if (!RegionOfNode(*node, type)) return false;
  // The section name is looked up only when the first address is an image address whose RVA fits
  // in 32 bits.
  if (startIsImageAddress_) {
    auto rva = firstAddress_ - imageBase_;
    if (rva <= UINT32_MAX)
      if (const auto* s = image::FindSectionOfRva(source->ImageView(), static_cast<uint32_t>(rva)))
        sectionName_ = SectionName(*s);
  }
  return true;
}

bool MemoryDump::RegionOfNode(const image::TreeNode& node, uint8_t type) {
  const image::InputSource& src = *source_;
  const ByteView image = src.ImageView();
  const image::NodeData& d = node.Data;
  const uint64_t base = src.LoadAddress;
  imageBase_ = base;
  startIsImageAddress_ = true;
  // A negative ItemSize is treated as zero. SetRegion then rejects a zero size.
  auto nodeSize = [&] { return d.ItemSize > 0 ? static_cast<uint64_t>(d.ItemSize) : 0; };

  switch (type) {
    case image::NodeFileHeader:
    case image::NodeOptionalHeader: {
      auto h = platform::ReadPeHeaders(image);
      if (!h) return SetRegion(image, std::nullopt, 0);
      uint64_t at = h->ntOffset + (type == image::NodeOptionalHeader ? kFileHeaderDumpSize : 0);
      // The optional header's own size: 240 bytes in the PE32+ form.
      uint64_t size = type == image::NodeFileHeader ? kFileHeaderDumpSize : h->is64 ? 240 : 224;
      firstAddress_ = base + at;
      return SetRegion(image, at, size);
    }
    case image::NodeDataDirectory:
    case image::NodeLoadConfigLayout:  // these three lie where their directory does
    case image::NodeRuntimeFunctions:
    case image::NodeUnwindInfo: {
      firstAddress_ = base + d.NodeHelper;
      // The security and bound-import directories hold file offsets, so they are dumped from the
      // raw file view, not the image layout.
      if (d.StructureType == image::StructDirSecurity || d.StructureType == image::StructDirBoundImport)
        return SetRegion(RawView(src), d.NodeHelper, nodeSize());
      return SetImageRegion(d.NodeHelper, nodeSize(), "Invalid StructureType.");
    }
    case image::NodeSection: {
      static const auto copy = CorvaneFn<CvCopySectionHeaderFn>(CvOrdCopySectionHeader);
      pe::SectionHeader s{};
      // NodeHelper is the section index passed to the copy call. An index above INT32_MAX, or a
      // failed copy, fails the open.
      if (d.NodeHelper > INT32_MAX || !copy(image.Base(), &s, static_cast<int32_t>(d.NodeHelper)))
        return Fail("Invalid section name.");
      if (nodeSize() == 0) return Fail("Invalid SizeOfRawData.");
      firstAddress_ = base + s.VirtualAddress;
      return SetImageRegion(s.VirtualAddress, nodeSize(), "RealStartingAddressP is NULL or SizeOfObject = 0.");
    }
    case image::NodeImportFunction:
    case image::NodeExportFunction:
    case image::NodeDebugSymbol:
    case image::NodeComMember: {
      // These items have no size of their own. The dump shows dumpMax bytes from the RVA, which
      // must locate and lie inside a section.
      if (!Locates(d.NodeHelper)) return Fail("RealStartingAddressP is NULL.");
      if (d.NodeHelper > UINT32_MAX || !image::FindSectionOfRva(image, static_cast<uint32_t>(d.NodeHelper)))
        return Fail("ishP is NULL.");
      firstAddress_ = base + d.NodeHelper;
      return SetImageRegion(d.NodeHelper, static_cast<uint64_t>(settings_->dumpMax), "RealStartingAddressP is NULL.");
    }
    case image::NodeResourceItem: {
      static const auto list = CorvaneFn<CvGetResourceListFn>(CvOrdGetResourceList);
      common::QueryHeap heap;
      const CvResourceRecord* records = list(image.Base(), heap.Heap(), 0);
      if (!records) return Fail("p is NULL.");
      // Every record before the index is checked for the end marker. This keeps a stale index from
      // reading past the list.
      for (uint64_t i = 0; i < d.NodeHelper; ++i)
        if (IsEndRecord(records[i])) return Fail("p is NULL.");
      const CvResourceRecord& r = records[d.NodeHelper];
      if (IsEndRecord(r)) return Fail("p is NULL.");
      if (!Locates(r.DataRva)) return Fail("RealStartingAddressP is NULL.");
      if (!image::FindSectionOfRva(image, r.DataRva)) return Fail("ishP is NULL.");
      // The address column shows the data's own address (not rounded down), so that
      // every byte is labelled with where it lies.
      firstAddress_ = base + r.DataRva;
      return SetImageRegion(r.DataRva, r.DataSize, "RealStartingAddressP is NULL.");
    }
    case image::NodeDebugEntry: {
      uint64_t debugBase = base;
      // A separate debug file takes its image base from its own header instead of the load
      // address.
      if (IsSeparateDebug(image)) {
        const auto* h = image.At<pe::SeparateDebugHeader>(0);
        if (!h) return Fail("isdP is NULL.");
        debugBase = h->ImageBase;
      }
      auto e = dumps::FindDebugDirectoryEntry(image, src.SectionMapped, static_cast<uint32_t>(d.NodeHelper));
      if (!e) return Fail("iddP is NULL.");
      imageBase_ = debugBase;
      firstAddress_ = debugBase + e->AddressOfRawData;
      // A debug entry with no RVA is not mapped. The address column then shows file offsets from
      // PointerToRawData.
      if (e->AddressOfRawData == 0) {
        firstAddress_ = e->PointerToRawData;
        startIsImageAddress_ = false;
      }
      // The debug data is read by file offset in every case, even when its RVA is used for the
      // address column.
      return SetRegion(RawView(src), e->PointerToRawData, e->SizeOfData);
    }
    case image::NodeCertificate:
      // The address column counts file offsets, as for a debug record outside the image.
      imageBase_ = 0;
      firstAddress_ = d.NodeHelper;
      startIsImageAddress_ = false;
      return SetRegion(RawView(src), d.NodeHelper, nodeSize());
    case image::NodeSeparateDebugHeader:
    case image::NodeTypeLib:
    case image::NodeFileImage:
    case image::NodeArchiveMember:
    case image::NodeFirstLinkerMember:
    case image::NodeSecondLinkerMember:
      // These regions are numbered from 0, whatever the load address is.
      firstAddress_ = 0;
      imageBase_ = 0;
      startIsImageAddress_ = false;
      return SetRegion(dumps::NodeBytes(src), d.NodeHelper, nodeSize());
    // Addressed by file offset: the CodeView record, the Rich header and the overlay.
    case image::NodeCodeViewRecord:
    case image::NodeRichHeader:
    case image::NodeOverlay:
      firstAddress_ = d.NodeHelper;
      imageBase_ = 0;
      startIsImageAddress_ = false;
      return SetRegion(dumps::NodeBytes(src), d.NodeHelper, nodeSize());
    case image::NodeDosHeader: {
      ByteView bytes = dumps::NodeBytes(src);
      firstAddress_ = base;
      // The DOS header dump runs from offset 0 to e_lfanew. An e_lfanew of zero, or one that
      // cannot be read, gives size 0 and the open fails.
      return SetRegion(bytes, 0, bytes.ReadOr<uint32_t>(offsetof(pe::DosHeader, e_lfanew), 0));
    }
    case image::NodeDotNetItem: {
      // Without the definitionRegion service, a .NET item cannot be dumped. A failure text from
      // the service is shown as it is.
      if (!services_.definitionRegion) return Fail("NodeType is not recognized");
      auto def = services_.definitionRegion(node);
      if (!def.failure.empty()) {
        failure_ = def.failure;
        return false;
      }
      if (!def.rva) return Fail("RealStartingAddressP is NULL.");
      firstAddress_ = base + *def.rva;
      // A definition without a size is shown with dumpMax bytes.
      uint64_t size = def.size ? def.size : static_cast<uint64_t>(settings_->dumpMax);
      return SetImageRegion(*def.rva, size, "RealStartingAddressP is NULL or SizeOfObject = 0.");
    }
    default:
      // Other node types fail through SetRegion's null-offset check.
      return SetRegion(image, std::nullopt, 0);
  }
}

bool MemoryDump::OpenAddress(const image::InputSource* source, const DumpRequest& request) {
  if (!source || !source->View()) return Fail("InputSourceP = Nil");
  source_ = source;
  pe64_ = source->Is64Bit;
  if (!request.address) return Fail("Invalid MemoryDumpRVA");
  const ByteView image = source->ImageView();
  if (!image::IsPeImage(image) && !IsSeparateDebug(image)) return Fail("Invalid ImageFileType");
  imageBase_ = source->LoadAddress;
  startIsImageAddress_ = true;
  // The address must map to a byte of the image under the current load address before any region
  // is set.
  if (!AddressHoldsByte(*request.address)) return Fail("Invalid RealStartingAddressP");
  firstAddress_ = *request.address;
  if (!SetImageRegion(*request.address - imageBase_, request.size, "Invalid RealStartingAddressP")) return false;
  caption_ = request.caption.empty() ? DefaultCaption(settings_->formats, firstAddress_, size_) : request.caption;
  // A grouping in the request overrides the one taken from settings.
  if (request.grouping) grouping_ = *request.grouping;
  if (const auto* s = image::FindSectionOfRva(image, static_cast<uint32_t>(firstAddress_ - imageBase_)))
    sectionName_ = SectionName(*s);
  return true;
}

std::string DefaultCaption(const common::NumberFormats& f, uint64_t address, uint64_t size) {
  // For example, address 0x401000 and 256 bytes give "00401000 - 256 byte(s)", with the address
  // formatted by Hex8.
  return f.Hex8(address) + " - " + std::to_string(size) + " byte(s)";
}

// Whether the image holds a byte (of the file, or a zero of a virtual tail) at a
// virtual address under the current load address.
bool MemoryDump::AddressHoldsByte(uint64_t address) const {
  if (!source_ || address < source_->LoadAddress || address - source_->LoadAddress > UINT32_MAX) return false;
  return Locates(address - source_->LoadAddress);
}


uint64_t MemoryDump::StartAddress() const {
  // With fileOffset_ set, an image address is shown as a file offset. Section VA 0x2000 with raw
  // offset 0x400 turns RVA 0x2010 into 0x410.
  if (!fileOffset_ || !startIsImageAddress_ || !source_) return firstAddress_;
  uint64_t rva = firstAddress_ - imageBase_;
  const auto* s = rva <= UINT32_MAX ? image::FindSectionOfRva(source_->ImageView(), static_cast<uint32_t>(rva)) : nullptr;
  // Outside every section (the headers) the file offset is the RVA itself.
  return s ? rva - (uint64_t{s->VirtualAddress} - s->PointerToRawData) : rva;
}

// --- Lines ---

int64_t MemoryDump::LineOffset(uint64_t row) const {
  // A positive adjust_ starts rows before the region. For example, region 0x100, row 2 and adjust_
  // 4 give offset 0x11C.
  return static_cast<int64_t>(region_ + 16 * row) - adjust_;
}

// Size 20 with adjust_ 4 needs (20 + 4 + 15) / 16 = 2 rows. The count is then capped by how far
// the readable bytes reach.
uint64_t MemoryDump::LineCount() const {
  // A shift up moves the region's tail onto one more row; the tail stays in view.
  uint64_t rows = (size_ + static_cast<uint64_t>(std::max(adjust_, 0)) + 15) / 16;
  if (available_ == 0) return 0;
  // Rows are shown while their first byte (or, before the region, the region's first
  // byte) can be read; the list ends at the first one past the mapping.
  int64_t room = static_cast<int64_t>(available_) + adjust_;
  // With a negative adjust_ at least as large as the available bytes, no row has a readable start.
  if (room <= 0) return 0;
  return std::min<uint64_t>(rows, (static_cast<uint64_t>(room) + 15) / 16);
}

std::string MemoryDump::FormatRow(uint64_t row) const {
  int64_t p = LineOffset(row);
  int64_t end = static_cast<int64_t>(region_ + size_);
  // valid counts the line's bytes before the region's end. A line starting 5 bytes before the end
  // has valid 5.
  int valid = end >= p + 16 ? 16 : end <= p ? 0 : static_cast<int>(end - p);
  if (valid == 0) return {};
  // The line's bytes come from the region's runs, never from what follows a run in memory.
  LineBytes bytes{};
  // rel is negative for a line that starts before the region. For example, rel -4 copies region
  // bytes into positions 4..15, and positions 0..3 stay unreadable.
  const int64_t rel = p - static_cast<int64_t>(region_);
  const int64_t first = std::max<int64_t>(rel, 0);
  const int64_t last = std::min<int64_t>(rel + 16, static_cast<int64_t>(std::min<uint64_t>(readable_, INT64_MAX)));
  if (first < last) {
    uint64_t copied = CopyRegion(static_cast<uint64_t>(first), static_cast<uint64_t>(last - first), &bytes.value[first - rel]);
    for (uint64_t j = 0; j < copied; ++j) bytes.readable[first - rel + static_cast<int64_t>(j)] = true;
  }
  HexLineInput in;
  in.bytes = &bytes;
  in.region = region_;
  in.regionSize = size_;
  in.line = p;
  in.pe64 = pe64_;
  in.valid = valid;
  // The address shows the line's first byte, shifted back by adjust_ as the rows are.
  in.address = StartAddress() - static_cast<uint64_t>(static_cast<int64_t>(adjust_)) + 16 * row;
  std::string line = FormatHexLine(grouping_, settings_->formats, in);
  if (zeroOffsetOn_) {
    // r is the row's distance from the row marked by ToggleZeroOffset. The marked row itself gets
    // no suffix, since r is 0 there.
    int64_t r = static_cast<int64_t>(16 * row) + zeroOffset_ - adjust_;
    if (r > 0) line += common::NumberFormats::Format(" +%2.2x", static_cast<uint64_t>(r));
    if (r < 0) line += common::NumberFormats::Format(" -%2.2x", static_cast<uint64_t>(-r));
  }
  return line;
}

std::string MemoryDump::LineRequest(uint64_t row) const {
  // Rows past the end, and every row while the view is closing, are drawn as a single space.
  if (closing_ || row >= LineCount()) return " ";
  if (memory_.Empty())
    return "***Unable to display the invalid address: " + settings_->formats.Hex8(StartAddress()) + "***";
  return FormatRow(row);
}

std::string MemoryDump::HeaderText() const {
  // The header's low digit follows the adjusted start address, so the labels line up with the
  // shifted rows.
  uint64_t first = StartAddress() - static_cast<uint64_t>(static_cast<int64_t>(adjust_));
  return HexHeaderText(grouping_, pe64_, static_cast<unsigned>(first & 15));
}

// --- Presentation ---

bool MemoryDump::CanAdjust() const {
  uint64_t start = StartAddress();
  // A start of 0, as with file-offset regions, always allows an adjust.
  return start == 0 || start >= kLowestApplicationAddress + 4;
}

bool MemoryDump::AdjustBy(int units, bool down) {
  // A QWord dump cannot be shifted. The shift is counted in bytes: 3 Words down adds 6 to adjust_.
  if (!CanAdjust() || grouping_ == Grouping::QWord) return false;
  int delta = units * GroupSize(grouping_);
  adjust_ += down ? delta : -delta;
  return true;
}

std::string MemoryDump::AdjustItemCaption(int units) const {
  // QWord never gets here, because AdjustBy refuses it. For example, 1 gives "1 Byte" and 2 gives
  // "2 Words".
  const char* unit = grouping_ == Grouping::Byte ? "Byte" : grouping_ == Grouping::Word ? "Word" : "DWord";
  return std::to_string(units) + " " + unit + (units == 1 ? "" : "s");
}

void MemoryDump::ToggleZeroOffset(uint64_t topRow) {
  zeroOffsetOn_ = !zeroOffsetOn_;
  // Storing adjust_ - 16 * topRow makes r in FormatRow zero at topRow and counts every other row
  // from there.
  zeroOffset_ = zeroOffsetOn_ ? adjust_ - static_cast<int64_t>(16 * topRow) : 0;
}

std::string MemoryDump::PanelText(int panel) const {
  switch (panel) {
    case 0: return sectionName_;
    case 1: return fileOffset_ ? kFileOffsetPanel : "";
    case 2: return zeroOffsetOn_ ? kZeroOffsetPanel : "";
    case 3: return message_;
    default: return {};
  }
}

// --- Commands ---

std::string MemoryDump::CopyText(size_t limit) const {
  std::string text = caption_ + "\r\n";
  for (uint64_t row = 0, rows = LineCount(); row < rows; ++row) {
    // Each copied row carries its offset from the first row, with adjust_ ignored. Copying stops
    // before the first row that would push the text past limit.
    std::string line =
        FormatRow(row) + common::NumberFormats::Format(" +%2.2x", 16 * row) + "\r\n";
    if (text.size() + line.size() > limit) break;
    text += line;
  }
  return text;
}

std::string MemoryDump::GoToHint() const {
  const auto& f = settings_->formats;
  // The hint names the region's first and last bytes: 256 bytes from 0x1000 end at 0x10FF.
  return "from " + f.Hex8(firstAddress_) + " to " + f.Hex8(firstAddress_ + size_ - 1) + ":";
}

std::optional<DumpRequest> MemoryDump::GoTo(uint64_t address) {
  // Only addresses inside a section are accepted. The view is not moved; a new request with this
  // view's size is returned instead.
  if (!source_ || !InSection(*source_, address)) {
    message_ = kAddressNotFound;
    return std::nullopt;
  }
  message_.clear();
  DumpRequest r;
  r.address = address;
  r.size = size_;
  return r;
}

MemoryDump MemoryDump::Duplicate() const {
  MemoryDump copy(*settings_, services_);
  copy.source_ = source_;
  copy.pe64_ = pe64_;
  // The copy holds the readable bytes in its own buffer as one run, so it no longer reads the
  // source image. Its adjust, zero offset, file-offset mode and search state are not carried over.
  copy.owned_ = std::make_shared<std::vector<uint8_t>>(readable_);
  CopyRegion(0, readable_, copy.owned_->data());
  copy.memory_ = ByteView(copy.owned_->data(), copy.owned_->size());
  copy.size_ = size_;
  copy.available_ = copy.readable_ = readable_;
  copy.runs_.assign(1, Run{copy.owned_->data(), readable_});
  copy.firstAddress_ = firstAddress_;
  copy.imageBase_ = imageBase_;
  copy.startIsImageAddress_ = startIsImageAddress_;
  copy.sectionName_ = sectionName_;
  copy.grouping_ = grouping_;
  // The copy always gets the default caption, even if this view's caption came from a node or a
  // request.
  copy.caption_ = DefaultCaption(settings_->formats, firstAddress_, size_);
  return copy;
}

std::vector<ContextEntry> MemoryDump::ContextEntries(uint64_t row) const {
  std::vector<ContextEntry> entries;
  if (row >= LineCount()) return entries;
  const auto& f = settings_->formats;
  int64_t p = LineOffset(row);
  // Each row is split into four 4-byte slots. A slot not wholly inside the readable bytes is
  // skipped. A value that maps to an image byte adds a Dump entry and a Disassemble entry, named
  // by its symbol when the service has one.
  for (int k = 0; k < 4; ++k) {
    int64_t at = p + 4 * k - static_cast<int64_t>(region_);
    uint32_t value = 0;
    if (at < 0 || static_cast<uint64_t>(at) + 4 > readable_) continue;
    uint8_t raw[4];
    if (CopyRegion(static_cast<uint64_t>(at), 4, raw) != 4) continue;
    std::memcpy(&value, raw, 4);
    if (!AddressHoldsByte(value)) continue;
    std::string name = f.Hex8(value);
    if (services_.symbolAt)
      if (auto symbol = services_.symbolAt(value)) name = *symbol + " (" + name + ")";
    entries.push_back({ContextEntry::Dump, "Dump " + name, value});
    entries.push_back({ContextEntry::Disassemble, "Disassemble " + name, value});
  }
  return entries;
}

std::optional<uint64_t> MemoryDump::Search(uint64_t from) {
  if (lastPattern_.empty()) return std::nullopt;
  // Chunk by chunk, each reaching one pattern length into the next.
  std::vector<uint8_t> window;
  for (uint64_t at = from; at < readable_; at += kSearchChunk) {
    // A window of kSearchChunk + pattern length - 1 bytes also finds a match that starts near a
    // chunk's end. For a 3-byte pattern that is 65538 bytes.
    window.resize(static_cast<size_t>(std::min<uint64_t>(kSearchChunk + lastPattern_.size() - 1, readable_ - at)));
    // The window shrinks to what CopyRegion actually delivered.
    window.resize(static_cast<size_t>(CopyRegion(at, window.size(), window.data())));
    auto hit = std::search(window.begin(), window.end(), lastPattern_.begin(), lastPattern_.end());
    if (hit != window.end()) return at + static_cast<uint64_t>(hit - window.begin());
  }
  return std::nullopt;
}

std::optional<uint64_t> MemoryDump::ShowMatch(std::optional<uint64_t> match) {
  if (!match) {
    message_ = kItemNotFound;
    return std::nullopt;
  }
  message_.clear();
  // The next search starts one byte after the match, so overlapping matches are found too.
  searchFrom_ = *match + 1;
  // The returned row starts at the match. Match 0x25 gives adjust_ -5 and row 2, and LineOffset(2)
  // is region_ + 32 + 5.
  adjust_ = -static_cast<int>(*match % 16);
  return *match / 16;
}

std::optional<uint64_t> MemoryDump::Find(const std::vector<uint8_t>& bytes, uint64_t fromRow) {
  lastPattern_ = bytes;
  // The search starts at the region byte at the top of fromRow. A row that starts before the
  // region starts the search at 0.
  searchFrom_ = static_cast<uint64_t>(std::max<int64_t>(LineOffset(fromRow) - static_cast<int64_t>(region_), 0));
  return ShowMatch(Search(searchFrom_));
}

std::optional<uint64_t> MemoryDump::FindAgain() {
  if (lastPattern_.empty()) return std::nullopt;
  return ShowMatch(Search(searchFrom_));
}

// --- "Dump At" in the main window ---

std::string DumpAtPrompt(const common::Settings& settings) {
  static const char* const kUnits[] = {"BYTEs", "WORDs", "DWORDs", "QWORDs"};
  int g = std::clamp(settings.memoryAlignment, 0, 3);
  // The count is dumpMax divided by the group size. dumpMax 256 with DWord grouping gives "Dump 64
  // DWORDs At:".
  return "Dump " + std::to_string(settings.dumpMax / GroupSize(static_cast<Grouping>(g))) + " " + kUnits[g] + " At:";
}

std::string DumpAtCheckBox(const common::Settings& settings) {
  // The check box is offered only for Byte and DWord grouping, and it names the other of the two.
  if (settings.memoryAlignment == static_cast<int>(Grouping::Byte))
    return "As " + std::to_string(settings.dumpMax / 4) + " DWORDs?";
  if (settings.memoryAlignment == static_cast<int>(Grouping::DWord))
    return "As " + std::to_string(settings.dumpMax) + " BYTEs?";
  return {};
}

std::optional<std::string> DumpAtRejection(const image::InputSource& source, const common::NumberFormats& f,
                                           uint64_t address) {
  // Returns nullopt when the address is accepted. Otherwise it returns the text that explains the
  // rejection.
  if (InSection(source, address)) return std::nullopt;
  return "Address " + f.Hex8(address) + " is not valid.";
}

DumpRequest DumpAtRequest(const common::Settings& settings, uint64_t address, bool switchGrouping) {
  DumpRequest r;
  r.address = address;
  r.size = static_cast<uint64_t>(settings.dumpMax);
  // Switching swaps Byte and DWord. The size stays dumpMax bytes in either case.
  if (switchGrouping && !DumpAtCheckBox(settings).empty())
    r.grouping = settings.memoryAlignment == static_cast<int>(Grouping::Byte) ? Grouping::DWord : Grouping::Byte;
  return r;
}

}  // namespace tarvex::memdump
