// The memory dump view (TMemoryDumpForm's model): a region of the mapped input shown
// as hex lines of 16 bytes, with its commands. The form binds menus and keys to the
// commands here and asks LineRequest for the visible rows.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Settings.h"
#include "image/InputSource.h"
#include "image/NodeTree.h"
#include "memdump/HexLine.h"

namespace tarvex::memdump {

constexpr const char* kFormName = "MemoryDumpForm";
// Text cap of Copy; a row that would pass it ends the text.
constexpr size_t kCopyLimit = 5u << 20;
// The system's lowest application address, below which Adjust is refused.
constexpr uint64_t kLowestApplicationAddress = 0x10000;

constexpr const char* kAddressNotFound = "Address not found!";
constexpr const char* kItemNotFound = "Item not found!";
constexpr const char* kFileOffsetPanel = "FILE OFFSET";
constexpr const char* kZeroOffsetPanel = "ZERO OFFSET";
constexpr const char* kGoToPrompt = "Go To:";
constexpr const char* kNewCaptionPrompt = "Enter new caption:";
constexpr const char* kClipboardFailure = "Unable to allocate memory for clipboard operation";

// What "Dump At", Go To, the context menu and search hand to a new dump.
struct DumpRequest {
  std::optional<uint64_t> address;
  uint64_t size = 0;
  std::string caption;               // empty: HexFmt8 of the address + " - %d byte(s)"
  std::optional<Grouping> grouping;  // empty: the default grouping setting
};

// A context-menu entry for one of the first four 32-bit values of a row.
struct ContextEntry {
  enum Action { Dump, Disassemble };
  Action action;
  std::string text;  // "Dump " + name, "Disassemble " + name
  uint64_t address;
};

// What the opener supplies beyond the input: the names of addresses (debug symbols)
// and the region of a .NET method or field definition. Either may be empty.
struct DumpServices {
  std::function<std::optional<std::string>(uint64_t address)> symbolAt;
  // NodeType 32: the region's RVA and size, or a failure reason for the status bar.
  struct DefinitionRegion {
    std::optional<uint32_t> rva;
    uint64_t size = 0;
    std::string failure;
  };
  std::function<DefinitionRegion(const image::TreeNode& node)> definitionRegion;
};

// HexFmt8 of the address + " - %d byte(s)".
std::string DefaultCaption(const common::NumberFormats& f, uint64_t address, uint64_t size);

class MemoryDump {
 public:
  MemoryDump(const common::Settings& settings, DumpServices services = {});

  // Opening from a tree node. False with Failure() set when the view must close.
  bool OpenNode(const image::InputSource* source, const image::TreeNode* node);
  // Opening from an address ("Dump At", Go To, Duplicate, the context menu, search).
  bool OpenAddress(const image::InputSource* source, const DumpRequest& request);
  // The whole status-bar text: "Internal logic error (MemoryDumpForm) - " + reason.
  const std::string& Failure() const { return failure_; }

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption) { caption_ = std::move(caption); }  // New Caption
  uint64_t Size() const { return size_; }
  // In the bytes the region lies in; 0 when it starts in a virtual tail.
  uint64_t RegionOffset() const { return region_; }
  // Bytes of the region that can be read from its start on.
  uint64_t ReadableSize() const { return readable_; }
  uint64_t StartAddress() const;  // the address column's base (file offset mode applied)
  uint64_t FirstAddress() const { return firstAddress_; }
  bool Pe64() const { return pe64_; }

  // --- Lines ---
  // ceil(size / 16), shortened to the rows whose first region byte can be read.
  uint64_t LineCount() const;
  // The row as the view holds it, padded to its width, with the zero-offset suffix.
  std::string LineRequest(uint64_t row) const;
  std::string HeaderText() const;
  void Close() { closing_ = true; }

  // --- Presentation ---
  Grouping GetGrouping() const { return grouping_; }
  void SetGrouping(Grouping g) { grouping_ = g; }  // Alignment
  int Adjust() const { return adjust_; }
  void SetAdjust(int adjust) { adjust_ = adjust; }
  bool CanAdjust() const;
  // Adjust Up (down = false) or Down by 1 or 4 units; false when nothing changed.
  bool AdjustBy(int units, bool down);
  // "1 Byte", "4 Words", "1 DWord", ... for the Adjust sub-items.
  std::string AdjustItemCaption(int units) const;

  bool HintHighlights() const { return hintHighlights_; }
  void ToggleHintHighlights() { hintHighlights_ = !hintHighlights_; }
  bool IsHighlighted(uint64_t row) const { return hintHighlights_ && row % 4 == 0; }

  // Set Zero Offset: on, it makes topRow offset 0.
  void ToggleZeroOffset(uint64_t topRow);
  bool ZeroOffsetOn() const { return zeroOffsetOn_; }
  // File Offset is hidden for the single plain-file node.
  bool FileOffsetOffered() const { return nodeType_ != image::NodeFileImage; }
  void ToggleFileOffset() { fileOffset_ = !fileOffset_; }
  bool FileOffsetOn() const { return fileOffset_; }

  // Status panels: 0 section name, 1 "FILE OFFSET", 2 "ZERO OFFSET", 3 messages.
  std::string PanelText(int panel) const;
  void ClearMessage() { message_.clear(); }

  // --- Commands ---
  // Copy and Copy Selected: the caption and every row with its " +%2.2x" offset.
  std::string CopyText(size_t limit = kCopyLimit) const;
  // Go To's hint: "from " + first + " to " + last + ":" of the region as first opened.
  std::string GoToHint() const;
  // A new dump of the same size at an address inside a section; otherwise panel 3
  // reads "Address not found!" and nullopt comes back (the form beeps).
  std::optional<DumpRequest> GoTo(uint64_t address);
  // A second dump over a private copy of the region.
  MemoryDump Duplicate() const;
  // The context menu of a row: dump or disassemble each of its first four 32-bit
  // values that is an address inside the image.
  std::vector<ContextEntry> ContextEntries(uint64_t row) const;

  // Find and Find Again: the bytes from the first byte of fromRow on (Find Again: after
  // the last match). A match makes its row the top row, returned, with adjust set so
  // the byte begins it; otherwise panel 3 reads "Item not found!".
  std::optional<uint64_t> Find(const std::vector<uint8_t>& bytes, uint64_t fromRow);
  std::optional<uint64_t> FindAgain();

 private:
  bool Fail(const char* reason);
  bool SetRegion(platform::ByteView memory, std::optional<uint64_t> offset, uint64_t size);
  // A region at an image RVA, read as the loader lays the image out: the section's
  // file bytes, zeros in its virtual tail, then whatever the next RVAs hold, up to the
  // first byte that none holds. Fails with failure when rva itself holds no byte.
  bool SetImageRegion(uint64_t rva, uint64_t size, const char* failure);
  bool Locates(uint64_t rva) const;
  // Copies region bytes [from, from + count) that can be read; the number copied.
  uint64_t CopyRegion(uint64_t from, uint64_t count, uint8_t* out) const;
  bool RegionOfNode(const image::TreeNode& node, uint8_t type);
  bool AddressHoldsByte(uint64_t address) const;
  int64_t LineOffset(uint64_t row) const;
  std::optional<uint64_t> Search(uint64_t from);
  std::optional<uint64_t> ShowMatch(std::optional<uint64_t> match);
  std::string FormatRow(uint64_t row) const;

  const common::Settings* settings_;
  DumpServices services_;
  const image::InputSource* source_ = nullptr;
  std::string failure_;

  platform::ByteView memory_;  // the bytes the region lies in
  std::shared_ptr<std::vector<uint8_t>> owned_;  // a duplicate's own copy
  uint64_t region_ = 0;        // offset of the region in memory_
  uint64_t size_ = 0;
  // The region's readable bytes from its start, run after run: bytes of memory_, or
  // zeros (null data) for a virtual tail. Together readable_ bytes.
  struct Run {
    const uint8_t* data;
    uint64_t size;
  };
  std::vector<Run> runs_;
  uint64_t readable_ = 0;
  uint64_t available_ = 0;  // bytes from the region's start on that rows may begin in
  uint64_t firstAddress_ = 0;  // the start address as first opened
  uint64_t imageBase_ = 0;     // what an image start address counts from
  bool startIsImageAddress_ = false;  // else the start is a file offset or 0
  std::string sectionName_;
  bool pe64_ = false;
  uint8_t nodeType_ = 0;
  std::string caption_;

  Grouping grouping_ = Grouping::Byte;
  int adjust_ = 0;
  bool zeroOffsetOn_ = false;
  int64_t zeroOffset_ = 0;
  bool fileOffset_ = false;
  bool hintHighlights_ = false;
  bool closing_ = false;
  std::string message_;

  std::vector<uint8_t> lastPattern_;
  uint64_t searchFrom_ = 0;  // region offset where Find Again starts
};

// The main window's "Dump At...": the prompt by the default grouping ("Dump %d BYTEs
// At:", ...), the check box that switches byte and double word grouping for one dump
// (empty when the default grouping offers none), and the address check: the text of
// the error box when the address lies outside every section.
std::string DumpAtPrompt(const common::Settings& settings);
std::string DumpAtCheckBox(const common::Settings& settings);
std::optional<std::string> DumpAtRejection(const image::InputSource& source, const common::NumberFormats& f,
                                           uint64_t address);
// The request "Dump At" hands over: DumpMax bytes, grouped by the setting or, with the
// check box ticked, by the other one.
DumpRequest DumpAtRequest(const common::Settings& settings, uint64_t address, bool switchGrouping);

}  // namespace tarvex::memdump
