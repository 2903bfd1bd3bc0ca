/*
 * Builds one window's listing and answers its commands. Opening a node or an address sets the
 * start, PrepareImage caches the export, import-slot and section-break lookups, and Build turns
 * the code into lines: linearly (a large section in pieces on two threads that join where their
 * decoding meets) or from a flow trace. A line keeps only its address, bytes, length and
 * categories, plus records for the commands (jump list, target pool, referenced names); its text
 * is decoded again whenever it is shown, copied, saved or searched. Drawing keeps its decoders and
 * lookup caches in per-thread Scratch, so several threads can draw one const listing.
 */
#include "analysis/Disassembly.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <thread>
#include <tuple>

#include "analysis/CodeMap.h"
#include "common/Corvane.h"
#include "dumps/DebugEntry.h"
#include "image/ImageTree.h"
#include "image/PeRead.h"

namespace tarvex::analysis {

namespace pe = platform::pe;

namespace {

// Values from here up to UINT32_MAX are looked up in the error table, and only in 32-bit images
// (step 1 of Annotate).
constexpr uint32_t kErrorCodeFloor = 0x40000000;
constexpr uint32_t kScnCntCode = 0x00000020;
// A data reference takes the name of the symbol before it when it lies at most this many bytes
// past the symbol's start; a branch or call needs the exact start.
constexpr uint64_t kDisplacementLimit = 256;
// BuildStatement's noiseCount argument turns true once this many noise statements have been met.
// noiseCount_ only grows during a build, so from then on no statement gets source-line remarks.
constexpr int kNoiseRemarkLimit = 6;
// The cut for a drawn statement with its annotations, and the room for a jump table's offset list;
// the came-from notes are appended after this cut.
constexpr size_t kAnnotationMax = 256;
constexpr uint32_t kDebugTypeFpo = 3;
// An FPO record is four fields in 16 bytes: start, size, locals in dwords, a word of parameters
// and a word of bit fields.
constexpr size_t kFpoRecordSize = 16;
// A function-table entry is three dwords: begin rva, end rva and the unwind information's rva.
constexpr size_t kRuntimeFunctionSize = 12;
// The number of statements from the start that StandardFrameTest reads for a stack subtraction in
// 64-bit code.
constexpr int kStandardFrameScan = 16;
// The entry count a jump table may have when no range check in front of its jump bounds it.
constexpr uint32_t kJumpTableMax = 65536;
constexpr size_t kKeptLines = size_t{1} << 20;  // 64 MB of lines stay with a window between builds
// Beyond this span between the first and last export, exportBits_ stays empty and IsExport falls
// back to a binary search of exportVas_.
constexpr uint64_t kExportBitmapSpan = uint64_t{1} << 26;  // at most 8 MB of bits
// JumpTableTargets stops adding entries once the shared target pool holds this many.
constexpr size_t kTargetPoolMax = size_t{1} << 24;
// The build reports its progress and asks for a cancel every so many steps: a few
// milliseconds of work, and nothing measurable against it.
constexpr uint32_t kProgressStep = 8192;
// A build that keeps no records packs its lines this many at a time.
constexpr size_t kPackChunk = size_t{1} << 16;
// A whole section of more bytes than this is built in pieces on two threads at once. A
// piece notes its first steps; the piece before it joins it at one of them (x86 code
// falls into step within a few instructions).
constexpr uint64_t kSplitBytes = uint64_t{1} << 22;
// The size a piece aims for: BuildLinearInPieces divides the readable bytes by it and keeps
// between 2 and kMaxPieces pieces.
constexpr uint64_t kPieceBytes = uint64_t{1} << 20;
constexpr uint64_t kMaxPieces = 16;
// The steps a later piece notes as its head before publishing it. A piece before it that passes
// the last noted address without a match abandons it and builds on alone.
constexpr size_t kJoinSteps = 4096;
// Lines drawn (or searched) per block; a block is split between two threads.
constexpr size_t kDrawBlock = size_t{1} << 15;
// Lines drawn per block of the streamed listing (the two threads take blocks in turn).
constexpr size_t kWriteBlock = size_t{1} << 14;

// Printable ASCII, 32 to 126; StringText draws these as they are.
bool Printable(uint8_t c) { return c >= 32 && c <= 126; }
// Tab, line feed, form feed and carriage return count as text in a string but are drawn as '|' so
// a line never breaks.
bool TextControl(uint8_t c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Both separators count, so a path with either kind of slash gives its last part.
std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Decimal(int64_t v) { return std::to_string(v); }

// The larger of a section's two sizes. Header fields lie unaligned in the mapping, so
// they are read by value before any reference could bind to them.
uint64_t SectionSpan(const pe::SectionHeader& s) {
  // With a virtual size of 0x1800 and raw size 0x2000 the span is 0x2000.
  const uint32_t virtualSize = s.VirtualSize, rawSize = s.SizeOfRawData;
  return virtualSize > rawSize ? virtualSize : rawSize;
}

// TargetPopup uses this as a first filter before it keeps only the four direct kinds it can draw.
bool IsBranchCategory(uint32_t c) { return c == 9 || c == 10 || c == 11 || c == 12 || c == 19 || c == 20; }

// A relative branch's immediate is its raw displacement, not a value to name.
bool IsRelativeBranch(uint32_t c) {
  // BuildStatement and RenderStatement skip annotating the immediate of these four kinds.
  return c == CategoryCall || c == CategoryConditionalJump || c == CategoryLoop || c == CategoryJump;
}

// Sorts the jump list by target, then source. A linear build records the sources in
// rising order, so a stable sort by target alone gives that order: a radix sort over
// the span of the targets, 16 bits a pass.
void SortJumps(JumpPairs& jumps) {
  // The radix path below relies on the list already being in source order: its passes are stable,
  // so equal targets keep their rising sources.
  auto bySource = [](const JumpPair& a, const JumpPair& b) { return a.source < b.source; };
  // Small lists, and any list whose sources do not rise (an analyzed build inserts the trace's
  // links first), take the comparison sort on both keys.
  if (jumps.size() < 4096 || !std::is_sorted(jumps.begin(), jumps.end(), bySource)) {
    std::sort(jumps.begin(), jumps.end(), [](const JumpPair& a, const JumpPair& b) {
      return a.target != b.target ? a.target < b.target : a.source < b.source;
    });
    return;
  }
  // Digits are taken from target minus the lowest target, so only as many passes run as the span
  // needs.
  auto [low, high] = std::minmax_element(jumps.begin(), jumps.end(),
                                         [](const JumpPair& a, const JumpPair& b) { return a.target < b.target; });
  // A span below 65536 takes one pass, one below 2^32 two; a span of 0 (all one target) takes none
  // and leaves the source order as it is.
  const uint64_t base = low->target, span = high->target - base;
  JumpPairs sorted(jumps.size());
  // One counter more than the digits: counts go in at digit + 1 and the running sums then give
  // each digit's first slot.
  std::vector<uint32_t> start(65537);
  for (unsigned shift = 0; shift < 64 && (span >> shift) != 0; shift += 16) {
    std::fill(start.begin(), start.end(), 0);
    auto digit = [&](const JumpPair& j) { return ((j.target - base) >> shift) & 0xFFFF; };
    // Counting pass: how many entries have each digit.
    for (const JumpPair& j : jumps) ++start[digit(j) + 1];
    for (size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
    // Scatter pass: each entry goes to its digit's next free slot, in list order, which keeps the
    // sort stable.
    for (const JumpPair& j : jumps) sorted[start[digit(j)]++] = j;
    // The sorted copy becomes jumps_; the old buffer serves as the next pass's target.
    jumps.swap(sorted);
  }
}

}  // namespace

// What annotating one operand leaves: its text (drawing) and the facts the build
// records (building).
struct Disassembly::Annotation {
  // Empty when the operand earns no note; RenderStatement joins both operands' texts after "; ".
  std::string text;
  const std::string* api = nullptr;  // the import the value names
  std::string referenced;            // a name the statement refers to
  uint64_t referencedExport = 0;     // an export it refers to (named when first met)
  uint64_t table = 0;                // a jump table read from this address
  uint64_t direct = 0;               // a direct branch target
};

// What drawing and probing change while the listing stays const: the decoders and the
// last answers of the section and offset lookups. Each thread has its own, so rows can
// be drawn on several threads at once; the generation tells whose lookups it remembers.
struct Disassembly::Scratch {
  // Equals generation_ of the listing whose runs offsetRun and sectionRun hold; Local clears them
  // when another listing, or a re-prepared image, uses this thread.
  uint64_t generation = 0;
  // Two decoders: render draws a row with text, probe answers side questions (thunk targets,
  // prologues, help), so a probe made while annotating a row leaves the row's own record intact.
  Disassembler render, probe;
  OffsetRun offsetRun;
  SectionRun sectionRun;
  // The thread's buffer for one drawn statement, reused row after row.
  std::string statement;
};

struct Disassembly::DrawState {
  Scratch& scratch;
  // The hex style and both option sets are worked out once per block by NewDrawState instead of
  // once per line.
  uint32_t hexStyle = 0;
  uint32_t options[2] = {};  // without and with the zero-flag names
  // The line's entries of the jump list when a walk along it found them (else they are
  // looked up).
  std::optional<std::span<const JumpPair>> cameFrom;
};

// A step of a linear build: where it starts, what was made before it, and the state
// the statements from there on depend on.
struct Disassembly::LinearMark {
  // The address of the statement the step starts with: a join matches on it exactly.
  uint64_t address = 0;
  // The counts of lines (packed and unpacked), remark texts and jumps when the step began; the
  // joined piece's lists are copied from these counts on.
  size_t lines = 0, remarks = 0, jumps = 0;
  int32_t produced = 0;
  // The state the statements after the step depend on; a join needs all three equal, and the
  // table-bound tracker idle on both sides.
  bool zeroTest = false, previousSkip = false, boundIdle = false;
};

// A section built in pieces: each piece after the first (on either thread, into a listing
// of its own) notes its first steps; the piece before it looks for one of them from the
// piece's start on, and stops where it finds one.
struct Disassembly::LinearPiece {
  // The address the piece starts at: start_ plus its share of the readable bytes.
  uint64_t from = 0;
  std::unique_ptr<Disassembly> listing;  // none for the first piece (the listing itself)
  // Its first steps, noted before anything reads them (headReady).
  std::vector<LinearMark> head;
  // headReady is set once the head is final; failed when the piece's build threw. Both are
  // published with release so the joining thread sees the head and the flag.
  std::atomic<bool> headReady{false}, failed{false};
  const LinearMark* joinedAt = nullptr;  // where the piece before it joined it
  // The index of the next piece this one joined, or SIZE_MAX when it built to the end or stopped.
  size_t joined = SIZE_MAX;              // the piece it joined, if any
  // Statements the piece produced in all; the merge counts only those after the join mark.
  int32_t produced = 0;
  // Its jump-table bounds, by statement: (statement, table, entries).
  std::vector<std::tuple<uint64_t, uint64_t, uint32_t>> limits;
  // Only the piece's own thread calls this, so the relaxed check cannot race the store; the
  // release store pairs with the acquire wait in JoinNextPiece, and notify wakes a thread already
  // waiting.
  void PublishHead() {
    if (headReady.load(std::memory_order_relaxed)) return;
    headReady.store(true, std::memory_order_release);
    headReady.notify_all();
  }
};

struct Disassembly::LinearChain {
  std::vector<std::unique_ptr<LinearPiece>> pieces;
  // Piece 0 is built by the calling thread itself, so claiming starts at 1.
  std::atomic<size_t> claim{1};  // the next piece nobody has started
  // The pieces from this one on are dropped (a piece before them builds to the end).
  std::atomic<size_t> abandonedFrom{SIZE_MAX};
  // Only lowers abandonedFrom: the compare-exchange retries while another thread changes it, and
  // the smallest index asked for wins.
  void Abandon(size_t from) {
    for (size_t now = abandonedFrom.load(); from < now && !abandonedFrom.compare_exchange_weak(now, from);) {
    }
  }
};

namespace {
// One counter for the whole process. The first value handed out is 1, so a fresh Scratch
// (generation 0) never matches a listing.
uint64_t NextGeneration() {
  static std::atomic<uint64_t> next{0};
  return ++next;
}
}  // namespace

// A plain pointer needs no guard on each use, unlike the thread's Scratch itself.
thread_local Disassembly::Scratch* Disassembly::localScratch_ = nullptr;

// The Scratch itself is a function-local thread_local; the pointer remembers its address so later
// calls skip the guarded initialization.
Disassembly::Scratch& Disassembly::Local() const {
  Scratch* scratch = localScratch_;
  if (!scratch) {
    thread_local Scratch own;
    scratch = localScratch_ = &own;
  }
  // Another listing (or a new mapping) used this thread last: its cached runs describe other
  // sections and offsets, so they are dropped.
  if (scratch->generation != generation_) {
    scratch->generation = generation_;
    scratch->offsetRun = {};
    scratch->sectionRun = {};
  }
  return *scratch;
}

// Maps the saved settings onto listing options; remarks always start included.
ListingOptions ListingOptions::FromSettings(const common::Settings& s) {
  ListingOptions o;
  o.objectCode = s.objCode ? ObjectCode::Display : ObjectCode::None;
  o.noiseBytes = s.noiseBytes;
  o.upperCase = s.upperCase;
  o.embedSymbols = s.embedSymbols;
  o.includeRemarks = true;
  o.jumpTargetPopups = s.jumpTarget;
  o.highlightJump = s.highlightJump;
  o.highlightPassiveTargets = s.highlightJumpTargets;
  o.hideOffsets = s.hideOffsets;
  // No source display when it is off; debugSource of 2 or more shows the source text, anything
  // less only files and line numbers.
  o.sourceDisplay = !s.displaySource ? SourceDisplay::None
                    : s.debugSource >= 2 ? SourceDisplay::All
                                         : SourceDisplay::FilesAndLines;
  o.analyze = s.analyzeMode;
  o.variables.arguments = s.displayARGs;
  o.variables.locals = s.displayVARs;
  o.variables.symbols = s.displaySYMs;
  // An out-of-range saved value lands on the nearest of the three sorts.
  o.variableSort = static_cast<VariableSort>(std::clamp(s.sortVariables, 0, 2));
  return o;
}

// The generation taken here keeps this listing's lookups apart from any other listing drawn on the
// same threads.
Disassembly::Disassembly(image::InputSource& source, const common::Settings& settings,
                         const tools::ErrorTable* errors, RemarkList* remarks, ListingServices services)
    : source_(source), settings_(settings), formats_(settings.formats), errors_(errors), remarks_(remarks),
      services_(std::move(services)), options_(ListingOptions::FromSettings(settings)), generation_(NextGeneration()) {
  // A saved count of 0 keeps the default count.
  if (settings.displayCount != 0) requestedCount_ = settings.displayCount;
}

// The background indexer reads lines_ and findIndex_, so it is stopped before either goes away.
Disassembly::~Disassembly() { StopIndexer(); }

// --- Opening ---

bool Disassembly::Fail(const std::string& reason) {
  // Returns false so each caller can answer with the call itself; the text is kept for the window.
  failure_ = std::string("Internal logic error (") + kFormName + ") - " + reason;
  return false;
}

// The export and import address lists are built again on each call; everything after the check
// below is kept while the mapping, its size and the load address stay the same.
bool Disassembly::PrepareImage() {
  if (!source_.Image) return Fail("MappedBase is NULL");
  if (!image::GetOptionalHeader(source_.ImageView())) return Fail("No optional header");
  imageBase_ = source_.LoadAddress;
  headers_ = platform::ReadPeHeaders(source_.ImageView());
  // The load address minus the header's image base; Annotate adds it to every value the relocation
  // list names, so names are looked up at the loaded address.
  rebaseDelta_ = static_cast<int64_t>(source_.LoadAddress - image::GetImageBase(source_.ImageView()));
  image::BuildExportAddressList(source_);
  image::BuildImportAddressList(source_);
  // The lookups below depend on the mapping and the load address only; a window that
  // opens node after node (or a rebuilt tree) keeps them.
  if (preparedImage_ == source_.Image && preparedSize_ == source_.ImageSize && preparedBase_ == imageBase_) return true;
  preparedImage_ = source_.Image;
  preparedSize_ = source_.ImageSize;
  preparedBase_ = imageBase_;
  // Export VAs in order, each with its first element (the one the name comes from).
  exportVas_.clear();
  exportItems_.clear();
  const auto& exports = source_.exportAddressList.items;
  std::vector<uint32_t> order(exports.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  // The stable sort keeps the export list's order among equal VAs, so the element kept for a VA is
  // the first one listed.
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return exports[a].Va < exports[b].Va; });
  for (uint32_t i : order) {
    // Example: items 3 and 7 both at 0x401000 give one VA, with item 3 naming it.
    if (!exportVas_.empty() && exportVas_.back() == exports[i].Va) continue;
    exportVas_.push_back(exports[i].Va);
    exportItems_.push_back(i);
  }
  // The lowest and highest import slot: MayBeImportSlot tests this range only, and the exact
  // lookup follows. With no slots, low stays above high and nothing passes.
  importLow_ = UINT64_MAX;
  importHigh_ = 0;
  for (const auto& [slot, where] : source_.importAddressList.firstBySlot) {
    importLow_ = std::min(importLow_, slot);
    importHigh_ = std::max(importHigh_, slot);
  }
  exportBits_.clear();
  // One bit per byte address from the first export to the last. Example: a span of 0x10000 bytes
  // takes 0x10000 / 64 + 1 = 1025 words.
  if (!exportVas_.empty() && exportVas_.back() - exportVas_.front() < kExportBitmapSpan) {
    exportBits_.assign((exportVas_.back() - exportVas_.front()) / 64 + 1, 0);
    for (uint64_t va : exportVas_) {
      uint64_t bit = va - exportVas_.front();
      exportBits_[bit / 64] |= uint64_t{1} << (bit % 64);
    }
  }
  // Every address where a section starts or one of its sizes ends: between two of
  // them the section lookups give one answer and offsets grow with the address.
  sectionBreaks_.assign(1, uint64_t{1} << 32);
  if (headers_) {
    const image::ByteView view = source_.ImageView();
    for (uint32_t i = 0; i < headers_->numberOfSections; ++i) {
      const pe::SectionHeader* sh = platform::SectionOf(view, *headers_, i);
      if (!sh) break;
      const uint64_t va = sh->VirtualAddress;
      // Four breaks per section: its start, the end of its raw data, the end of its virtual size,
      // and the end of the larger span (a repeat that the sort and unique remove).
      for (uint64_t b : {va, va + sh->SizeOfRawData, va + sh->VirtualSize, va + SectionSpan(*sh)})
        sectionBreaks_.push_back(b);
    }
  }
  std::sort(sectionBreaks_.begin(), sectionBreaks_.end());
  sectionBreaks_.erase(std::unique(sectionBreaks_.begin(), sectionBreaks_.end()), sectionBreaks_.end());
  // A new generation makes every thread's Scratch drop runs computed for the old mapping.
  generation_ = NextGeneration();
  return true;
}

// requested_ keeps the address the window was opened at; Navigate moves start_ alone, and the
// caption and invalid-address text compare or show the two.
void Disassembly::SetStartFromAddress(uint64_t address) {
  start_ = address;
  requested_ = address;
}

// Sixteen digits in 64-bit images, eight otherwise.
std::string Disassembly::AddressText(uint64_t address) const {
  return source_.Is64Bit ? formats_.Hex16(address) : formats_.Hex8(address);
}

// The same choice of width as AddressText, written into out without a temporary string.
void Disassembly::AppendAddressText(uint64_t address, std::string& out) const {
  if (source_.Is64Bit) formats_.AppendHex16(out, address);
  else formats_.AppendHex8(out, address);
}

// The indexer reads lines_, which a new opening will rebuild, so it stops first.
bool Disassembly::OpenNode(const image::TreeNode* node) {
  StopIndexer();
  if (!node) return Fail("MainForm.MainTreeView.Selected is NULL");
  if (!PrepareImage()) return false;
  const image::NodeData& d = node->Data;
  const std::string file = BaseName(source_.FileName);
  switch (d.NodeType) {
    case image::NodeOptionalHeader: {
      uint32_t entry = image::GetEntryPointRva(source_.ImageView());
      if (entry == 0) return Fail("AddressOfEntryPoint = 0");
      SetStartFromAddress(imageBase_ + entry);
      title_ = file + " Entry Point (" + AddressText(start_) + ")";
      break;
    }
    case image::NodeSection: {
      // The engine copies the section header by the node's index; an index beyond INT32_MAX is
      // refused before the narrowing cast.
      static const auto copy = CorvaneFn<CvCopySectionHeaderFn>(CvOrdCopySectionHeader);
      pe::SectionHeader s{};
      if (d.NodeHelper > INT32_MAX || !copy(source_.Image, &s, static_cast<int32_t>(d.NodeHelper)))
        return Fail("invalid header name");
      SetStartFromAddress(imageBase_ + s.VirtualAddress);
      title_ = file + " Section " + node->Text() + " (" + AddressText(start_) + ")";
      itemName_ = node->Text();
      // A section node lists the whole section: linearly (Build never analyzes it) and with the
      // largest statement count.
      sectionListing_ = true;
      SetRequestedCount(kMaxStatements);
      break;
    }
    case image::NodeExportFunction:
    case image::NodeImportFunction:
    case image::NodeComMember:
    case image::NodeVbMethod:
    case image::NodeDebugSymbol: {
      if (d.NodeHelper == 0) return Fail("NodeHelper = 0");
      const std::string& text = node->Text();
      // An export shown by ordinal keeps only its parenthesized part. Example: text "(12) extra"
      // gives the name "Ordinal (12)".
      if (d.NodeType == image::NodeExportFunction && !text.empty() && text[0] == '(') {
        size_t close = text.find(')');
        itemName_ = "Ordinal " + (close == std::string::npos ? text : text.substr(0, close + 1));
      } else {
        // Otherwise the text is cut at its first '(' and trailing blanks: "Foo (int)" gives "Foo".
        itemName_ = text.substr(0, text.find('('));
        while (!itemName_.empty() && itemName_.back() == ' ') itemName_.pop_back();
      }
      SetStartFromAddress(imageBase_ + d.NodeHelper);
      if (d.NodeType == image::NodeDebugSymbol) {
        // A debug symbol the services call a managed method is refused, since its body is no x86
        // or x64 code.
        if (services_.isManagedMethod && services_.isManagedMethod(static_cast<uint32_t>(d.NodeHelper)))
          return Fail("managed method");
        title_ = "Disassembly of Debug Symbol " + itemName_ + " (" + AddressText(start_) + ")";
      } else {
        title_ = "Disassembly of " + itemName_ + " (" + AddressText(start_) + ")";
      }
      break;
    }
    case image::NodeFileImage:
      return Fail("NodeType = NodeFileType");
    default:
      return Fail("NodeType is not recognized.");
  }
  // The caption starts as the title; navigation may change the caption while the title keeps the
  // opening.
  caption_ = title_;
  return true;
}

// Opens a listing at a raw address, with a default title when none is given.
bool Disassembly::OpenAddress(uint64_t address, const std::string& title) {
  StopIndexer();
  if (!PrepareImage()) return false;
  if (address == 0) return Fail("DisplayStartingAddr = 0");
  SetStartFromAddress(address);
  title_ = title.empty() ? "Disassembly of " + AddressText(address) : title;
  caption_ = title_;
  return true;
}

// --- Image questions ---

const pe::SectionHeader* Disassembly::SectionOf(uint64_t va) const {
  // Only addresses that are 32-bit rvas of this image have a section.
  if (va < imageBase_ || va - imageBase_ > UINT32_MAX || !headers_) return nullptr;
  const uint64_t rva = va - imageBase_;
  SectionRun& run = Local().sectionRun;
  // A hit in the thread's cached run answers without any search.
  if (rva >= run.begin && rva < run.end) return run.section;
  auto next = std::upper_bound(sectionBreaks_.begin(), sectionBreaks_.end(), rva);
  // The run reaches from the last break at or below rva to the next break above it; between breaks
  // the section answer cannot change. Example: breaks 0x1000 and 0x3000, rva 0x1800 gives the run
  // [0x1000, 0x3000).
  run.begin = next == sectionBreaks_.begin() ? 0 : *(next - 1);
  run.end = next == sectionBreaks_.end() ? UINT64_MAX : *next;
  run.section = image::FindSectionOfRva(source_.ImageView(), *headers_, static_cast<uint32_t>(rva));
  return run.section;
}

// Empty for no section.
std::string Disassembly::SectionName(const pe::SectionHeader* s) const {
  if (!s) return {};
  // The eight-byte name need not end in a zero byte, so strnlen stops at eight.
  return std::string(reinterpret_cast<const char*>(s->Name), strnlen(reinterpret_cast<const char*>(s->Name), 8));
}

// The image's translation puts bytes past a section's raw data (.bss) at the file's
// start; here those bytes do not exist.
std::optional<uint64_t> Disassembly::OffsetOfRva(uint64_t rva) const { return OffsetOfRva(rva, Local()); }

// Works with the given Scratch, so a draw on another thread keeps its own run.
std::optional<uint64_t> Disassembly::OffsetOfRva(uint64_t rva, Scratch& scratch) const {
  // Between two section breaks an offset found at an address holds, shifted, for the
  // addresses after it (as long as it stays inside the image). Small, so that the lines
  // drawn one after another make no call for it.
  const OffsetRun& run = scratch.offsetRun;
  // The shifted offset must also stay inside the view; otherwise the run is worked out afresh.
  if (rva >= run.begin && rva < run.end && rva + run.delta < source_.ImageView().Size()) return rva + run.delta;
  return NewOffsetRun(rva, scratch);
}

// Translates rva, and on success starts a new run there; a failed translation leaves the old run
// as it was.
std::optional<uint64_t> Disassembly::NewOffsetRun(uint64_t rva, Scratch& scratch) const {
  OffsetRun& run = scratch.offsetRun;
  auto off = TranslateRva(rva);
  if (off) {
    run.begin = rva;
    run.delta = *off - rva;
    // A file read flat has the same delta at every address, so the run has no end.
    if (!source_.SectionMapped) {
      run.end = UINT64_MAX;
    } else {
      auto next = std::upper_bound(sectionBreaks_.begin(), sectionBreaks_.end(), rva);
      // In a section-mapped image the run ends at the next break; past the last break it covers
      // this single rva.
      run.end = next == sectionBreaks_.end() ? rva + 1 : *next;
    }
  }
  return off;
}

// The image's translation, cut to the view and, in a section-mapped image, to the section's raw
// data.
std::optional<uint64_t> Disassembly::TranslateRva(uint64_t rva) const {
  const image::ByteView view = source_.ImageView();
  const platform::PeHeaders* h = headers_ ? &*headers_ : nullptr;
  auto off = source_.SectionMapped ? image::RvaToOffset(view, h, rva) : image::RvaToOffset(view, false, rva);
  if (!off || *off >= view.Size()) return std::nullopt;
  if (source_.SectionMapped) {
    const pe::SectionHeader* s = rva <= UINT32_MAX && h ? image::FindSectionOfRva(view, *h, static_cast<uint32_t>(rva)) : nullptr;
    // Example: a section at 0x1000 with 0x800 raw bytes has no file bytes for rva 0x1900, whatever
    // the translation says.
    if (s && rva - s->VirtualAddress >= s->SizeOfRawData) return std::nullopt;
  }
  return off;
}

// The bytes from va to the end of its section (raw data in a section-mapped image, the larger size
// otherwise) or of the view, whichever comes first; 0 when va has no file bytes.
uint64_t Disassembly::ReadableBytes(uint64_t va, const pe::SectionHeader& section) const {
  const uint64_t rva = va - imageBase_;
  auto off = OffsetOfRva(rva);
  const uint64_t size = source_.ImageView().Size();
  if (!off || *off >= size) return 0;
  const uint64_t sectionBegin = section.VirtualAddress;
  const uint64_t sectionEnd = sectionBegin + (source_.SectionMapped ? uint64_t{section.SizeOfRawData} : SectionSpan(section));
  // Example: a section at 0x1000 with 0x2000 raw bytes and va at rva 0x2800 gives 0x800, if the
  // view holds that many.
  return std::min(size - *off, rva < sectionEnd ? sectionEnd - rva : 0);
}

// An address below the image base maps nothing; otherwise the offset translation decides.
bool Disassembly::Maps(uint64_t va) const { return va >= imageBase_ && OffsetOfRva(va - imageBase_).has_value(); }

// An address is code when its section has the code or execute flag and it lies outside every data
// directory in directories_, which Build fills on its first run.
bool Disassembly::IsCodeAddress(uint64_t va) const {
  const pe::SectionHeader* s = SectionOf(va);
  if (!s || !(s->Characteristics & (kScnCntCode | pe::kScnMemExecute))) return false;
  uint64_t rva = va - imageBase_;
  for (const RvaRange& d : directories_)
    if (rva >= d.begin && rva < d.end) return false;
  return true;
}

// A binary search: relocationTargets must be sorted by value.
bool Disassembly::IsRelocatedValue(uint64_t value) const {
  const auto& targets = source_.relocationTargets;
  auto it = std::lower_bound(targets.begin(), targets.end(), value,
                             [](const image::RelocationTarget& t, uint64_t v) { return t.value < v; });
  return it != targets.end() && it->value == value;
}

// Addresses outside the first and last export are answered at once; inside, by the bitmap or,
// without one, by a binary search.
bool Disassembly::IsExport(uint64_t va) const {
  if (exportVas_.empty() || va < exportVas_.front() || va > exportVas_.back()) return false;
  if (exportBits_.empty()) return std::binary_search(exportVas_.begin(), exportVas_.end(), va);
  const uint64_t bit = va - exportVas_.front();
  return (exportBits_[bit / 64] >> (bit % 64)) & 1;
}

std::string Disassembly::ExportName(uint64_t va) const {
  // Most addresses are no export: a bit per address answers that without a hash probe.
  if (!IsExport(va)) return {};
  auto it = std::lower_bound(exportVas_.begin(), exportVas_.end(), va);
  // The position in exportVas_ picks the export element kept for that VA in PrepareImage.
  return image::ExportItemName(source_.exportAddressList.items[exportItems_[it - exportVas_.begin()]]);
}

// --- Decoding options ---

uint32_t Disassembly::DecodeHexStyle() const { return settings_.dumpbinMode ? 3 : static_cast<uint32_t>(settings_.hexStyle); }

// Upper case, long mode and zero-flag names come from the options; the two user settings below
// apply only outside dumpbin mode.
uint32_t Disassembly::DecodeOptions(bool zeroTest) const {
  uint32_t o = 0;
  if (options_.upperCase) o |= OptUpperCase;
  if (source_.Is64Bit) o |= OptLongMode;
  if (zeroTest) o |= OptZeroFlagNames;
  if (settings_.dumpbinMode) {
    // Dumpbin mode uses its own fixed option bits in place of zero suppression and pointer sizes.
    o |= 0x24;
  } else {
    if (settings_.zeroSuppress) o |= OptSuppressZeros;
    if (settings_.dwordPtr) o |= OptAlwaysPtrSize;
  }
  return o;
}

std::string Disassembly::LineAddressText(uint64_t address) const {
  std::string text;
  AppendLineAddress(address, text);
  return text;
}

// Dumpbin mode writes the address in lower-case hex without padding and ": ", through the format
// helper.
void Disassembly::AppendLineAddress(uint64_t address, std::string& out) const {
  if (settings_.dumpbinMode) {
    static const std::string kDumpbinAddress = "%x: ";
    common::NumberFormats::AppendFormat(out, kDumpbinAddress, address);
    return;
  }
  char text[kLineAddressMax];
  out.append(text, WriteLineAddress(address, text));
}

// The ": " after the address is what MatchedText and Annotate look for to find where the operands
// start.
size_t Disassembly::WriteLineAddress(uint64_t address, char* to) const {
  // Width 0 (as short as the number allows) when zeros are suppressed, else 16 or 8 digits.
  size_t n = formats_.WriteStyled(to, address, settings_.zeroSuppress ? 0 : source_.Is64Bit ? 16 : 8);
  to[n++] = ':';
  to[n++] = ' ';
  return n;
}

void Disassembly::AppendObjectCode(const uint8_t* bytes, uint32_t length, std::string& out) const {
  char code[kObjectCodeMax];
  out.append(code, WriteObjectCode(bytes, length, code));
}

// The buffer must hold at least 48 characters: the blanks are written that wide whatever the
// length.
size_t Disassembly::WriteObjectCode(const uint8_t* bytes, uint32_t length, char* code) const {
  // One lookup a byte: each line writes up to 16 of them.
  const char* pairs = common::NumberFormats::HexPairs(options_.upperCase);
  const bool spaced = options_.objectCode == ObjectCode::WithSpace;
  // The code and its padding in one piece: 16 bytes spaced take 48 characters. The
  // blanks go first, in stores of a fixed size, and the digits over them.
  const uint32_t count = std::min<uint32_t>(length, 16);
  std::memset(code, ' ', 48);
  const size_t step = spaced ? 3 : 2;
  for (uint32_t i = 0; i < count; ++i) std::memcpy(code + step * i, pairs + 2 * bytes[i], 2);
  const size_t n = step * count;
  // Spaced code fills at least 32 columns; plain code 23, or one more than its digits when they
  // pass 22. Example: 5 bytes plain give 10 digits in 23 columns, 12 bytes plain 24 digits in 25,
  // 16 bytes spaced 48.
  const size_t width = spaced ? 32 : n > 22 ? n + 1 : 23;
  return std::max(n, width);
}

// --- Remark lines ---

bool Disassembly::AddRemarkLine(const std::string& text, const FlowRecord* predecessor) {
  // Any new line makes the find index stale, so it goes even when remarks are off and no line is
  // added.
  InvalidateFindIndex();
  if (!options_.includeRemarks) return true;
  ListingLine line;
  line.remark = static_cast<uint32_t>(remarkTexts_.size());
  remarkTexts_.push_back(text);
  // The stored text is cut in place, so every later draw of the line reads the cut version.
  CutLineText(remarkTexts_.back());
  line.predecessorRecord = predecessor;
  // Tells LinkPredecessors that at least one line has a record to link.
  if (predecessor) linkedRecords_ = true;
  AddLine(line);
  return true;
}

void Disassembly::EmitRemark(std::string text) { AddRemarkLine(text); }

// A semicolon and forty "= " pairs: the line that sets off an export or symbol start.
void Disassembly::EmitSeparator() {
  std::string sep = ";";
  for (int i = 0; i < 40; ++i) sep += "= ";
  EmitRemark(sep);
}

// --- Frame records ---

void Disassembly::LoadFrameRecords(uint32_t rva) {
  // Everything the earlier routine set is cleared, so a routine without records shows no stale
  // lines or prologue.
  frameLines_.clear();
  prologueSize_ = 0;
  haveFunctionEntry_ = false;
  fpoFound_ = false;
  functionEnd_ = 0;
  x64Frame_.reset();
  // x64 code without a function-table entry is a leaf: nothing below the return address.
  if (source_.Is64Bit) x64Frame_ = X64Frame{};
  const image::ByteView view = source_.ImageView();
  const auto& f = formats_;
  if (source_.Is64Bit) {
    // The exception directory holds the function table of 64-bit images.
    auto dir = image::DirectoryAt(view, pe::kDirException);
    if (dir && dir->VirtualAddress && dir->Size >= kRuntimeFunctionSize) {
      // Whole entries only: a size of 30 bytes holds two.
      uint64_t count = dir->Size / kRuntimeFunctionSize;
      for (uint64_t i = 0; i < count; ++i) {
        auto off = OffsetOfRva(dir->VirtualAddress + i * kRuntimeFunctionSize);
        if (!off) break;
        uint32_t entry[3];
        if (!view.Read(*off, entry)) break;
        // The entry that covers rva, from its begin up to (not including) its end; the first such
        // entry ends the scan.
        if (rva < entry[0] || rva >= entry[1]) continue;
        haveFunctionEntry_ = true;
        functionBegin_ = entry[0];
        functionEnd_ = entry[1];
        frameLines_.push_back("; Begin Address: " + AddressText(imageBase_ + entry[0]));
        frameLines_.push_back("; End Address: " + AddressText(imageBase_ + entry[1]));
        frameLines_.push_back("; Unwind Info Address: " + AddressText(imageBase_ + entry[2]));
        // The unwind information starts with four bytes: version and flags (low three and high
        // five bits), prologue size, count of codes, frame register and offset (low and high four
        // bits).
        auto uoff = OffsetOfRva(entry[2]);
        uint8_t u[4];
        if (uoff && view.Read(*uoff, u)) {
          frameLines_.push_back(";   Version: " + f.Hex2(u[0] & 7));
          frameLines_.push_back(";   Flags: " + f.Hex2(u[0] >> 3));
          frameLines_.push_back(";   Size of prologue: " + f.Hex2(u[1]));
          frameLines_.push_back(";   Count of codes: " + f.Hex2(u[2]));
          frameLines_.push_back(";   Frame register: " + f.Hex2(u[3] & 15));
          frameLines_.push_back(";   Frame offset: " + f.Hex2(u[3] >> 4));
          prologueSize_ = u[1];
          // The codes follow the four-byte header, two bytes each; they are parsed only when all
          // of them lie in the view, else no frame is assumed.
          if (view.Contains(*uoff + 4, size_t{u[2]} * 2))
            x64Frame_ = ParseX64Frame(view.Base() + *uoff + 4, u[2], u[3] & 15, u[3] >> 4);
          else
            x64Frame_.reset();
        }
        break;
      }
    }
  } else if (auto dbg = dumps::FindDebugDirectoryEntry(view, source_.SectionMapped, kDebugTypeFpo)) {
    // FPO_DATA: start, size, locals (dwords), params (word), then a word of bit fields.
    uint64_t at = source_.SectionMapped ? dbg->PointerToRawData : dbg->AddressOfRawData;
    // Whole 16-byte records only; the scan stops at the first one that runs past the view.
    uint64_t count = dbg->SizeOfData / kFpoRecordSize;
    for (uint64_t i = 0; i < count && view.Contains(at + i * kFpoRecordSize, kFpoRecordSize); ++i) {
      uint64_t rec = at + i * kFpoRecordSize;
      uint32_t begin = view.ReadOr<uint32_t>(rec, 0), size = view.ReadOr<uint32_t>(rec + 4, 0);
      // A record of size 0 still covers its own start, since the size counts as at least 1.
      if (rva < begin || rva - begin >= std::max<uint32_t>(size, 1)) continue;
      uint32_t locals = view.ReadOr<uint32_t>(rec + 8, 0);
      uint16_t params = view.ReadOr<uint16_t>(rec + 12, 0), bits = view.ReadOr<uint16_t>(rec + 14, 0);
      // The low byte of the bit fields is the prologue's length in bytes.
      uint32_t prolog = bits & 0xFF;
      haveFunctionEntry_ = fpoFound_ = true;
      frameLines_.push_back("; Number of Parameters: " + Decimal(params));
      if (locals) frameLines_.push_back("; Local Variables Size: " + Decimal(locals * 4ull) + " (" + f.Hex4(locals * 4ull) + ") bytes");
      if (prolog) frameLines_.push_back("; Prologue Size: " + Decimal(prolog) + " (" + f.Hex2(prolog) + ") bytes");
      // Bit 11 of the word tells whether the routine uses structured exception handling.
      frameLines_.push_back(bits & (1u << 11) ? "; Uses SEH" : "; Does not use SEH");
      // fUseBP: the routine keeps a conventional EBP frame.
      if (bits & (1u << 12)) frameLines_.push_back("; Standard Frame");
      // fpoProlog_ keeps the FPO value apart from prologueSize_, which frame data may still set
      // below.
      prologueSize_ = prolog;
      fpoProlog_ = prolog;
      break;
    }
  }
  // The frame-data service is asked whatever the tables above found; its lines come after theirs.
  frameData_.reset();
  if (services_.frameDataAt) frameData_ = services_.frameDataAt(rva);
  if (frameData_) {
    const FrameData& fd = *frameData_;
    // Parameters, locals and prologue come from the frame data only when no table entry already
    // wrote them.
    if (!haveFunctionEntry_) {
      // The parameter bytes counted in dwords: 12 bytes make 3 parameters.
      frameLines_.push_back("; Number of Parameters: " + Decimal(fd.parameterBytes / 4));
      if (fd.localBytes)
        frameLines_.push_back("; Locals Variables Size: " + Decimal(fd.localBytes) + " (" + f.Hex4(fd.localBytes) + ") bytes");
      if (fd.prologueLength)
        frameLines_.push_back("; Prologue Size: " + Decimal(fd.prologueLength) + " (" + f.Hex2(fd.prologueLength) + ") bytes");
    }
    // The function size and maximum stack are added whichever table was found.
    frameLines_.push_back("; Function Size: " + Decimal(fd.functionSize) + " (" + f.Hex4(fd.functionSize) + ") bytes");
    if (fd.maxStack) frameLines_.push_back("; Maximum Stack: " + Decimal(fd.maxStack) + " (" + f.Hex4(fd.maxStack) + ") bytes");
    static const char* const kTypes[] = {"; FPO Frame", "; TRAP Frame", "; TSS Frame", "; NONFPO Frame"};
    // Frame types 0 to 3 have a name; any other value adds no line.
    if (fd.frameType < 4) frameLines_.push_back(kTypes[fd.frameType]);
    if (fd.cppExceptions) frameLines_.push_back("; C++ Exception Handling");
    // System exception handling is reported only without a table entry, which already said whether
    // the routine uses it.
    if (fd.systemExceptions && !haveFunctionEntry_) frameLines_.push_back("; System Exception Handling");
    // A prologue size from the tables wins; frame data fills it only when they gave none.
    if (!prologueSize_) prologueSize_ = fd.prologueLength;
  }
}

void Disassembly::EmitFrameAnnotations() {
  for (const std::string& l : frameLines_) EmitRemark(l);
}

// --- Tests on the code ---

// Decodes the statement at address into decoder_ (BuildStatement takes it from there).
bool Disassembly::IsNoise(const uint8_t* p, uint64_t available, uint64_t address) {
  // Mode 3 decodes without text; the record is what BuildStatement reads afterwards.
  decoder_.DecodeBytes(p, available, address, 3, 0, source_.Is64Bit ? OptLongMode : 0);
  const DecodedInstruction& r = decoder_.Record();
  // A rejected decode is noise, and so is the engine's noise category.
  if (r.Status != DecodeStatusOk) return true;
  if (r.Category == CategoryNoise) return true;
  // So is a two-byte statement of two zero bytes, which zero-filled padding decodes to.
  return r.Length == 2 && p[0] == 0 && p[1] == 0;
}

// depth limits the jump-following below to one hop.
bool Disassembly::PrologueAt(uint64_t address, int depth) {
  if (!Maps(address)) return false;
  // Maps has checked the translation, so the optional holds a value.
  auto off = *OffsetOfRva(address - imageBase_);
  image::ByteView view = source_.ImageView();
  const uint8_t* p = view.Base() + off;
  uint64_t left = view.Size() - off;
  // push ebp; mov ebp,esp in either encoding of the move (MSVC writes 8B EC, gcc and
  // clang 89 E5).
  if (left >= 3 && p[0] == 0x55 && ((p[1] == 0x8B && p[2] == 0xEC) || (p[1] == 0x89 && p[2] == 0xE5))) return true;
  // Without the byte pattern, the first three statements are decoded: push, push, then a call,
  // direct or indirect, also count as a prologue.
  const uint32_t mode = source_.Is64Bit ? OptLongMode : 0;
  uint32_t cats[3] = {};
  uint64_t at = address;
  for (int i = 0; i < 3; ++i) {
    auto o = OffsetOfRva(at - imageBase_);
    if (!o || *o >= view.Size()) return false;
    Local().probe.DecodeBytes(view.Base() + *o, view.Size() - *o, at, 3, 0, mode);
    if (Local().probe.Record().Status != DecodeStatusOk) return false;
    cats[i] = Local().probe.Record().Category;
    // A direct jump as the very first statement is followed once (depth 1), so a thunk that leads
    // to a prologue counts; a jump in the target does not lead further.
    if (i == 0 && cats[0] == CategoryJump && depth == 0) {
      uint64_t target = Local().probe.Record().Target;
      return target && PrologueAt(target, 1);
    }
    at += Local().probe.Record().Length;
  }
  // Any other sequence, or a failed decode among the three, is no prologue.
  return cats[0] == CategoryPush && cats[1] == CategoryPush && (cats[2] == CategoryCall || cats[2] == CategoryIndirectCall);
}

bool Disassembly::StandardFrameTest() {
  // Frame type 3 in the frame data (drawn as a NONFPO frame) counts as a standard frame without
  // looking at the code.
  if (frameData_ && frameData_->frameType == 3) return true;
  if (PrologueAt(start_, 0)) return true;
  // 32-bit code stops here: only the prologue patterns count.
  if (!source_.Is64Bit) return false;
  image::ByteView view = source_.ImageView();
  uint64_t at = start_;
  // In 64-bit code a subtraction from the stack pointer within the first statements also marks a
  // frame.
  for (int i = 0; i < kStandardFrameScan; ++i) {
    auto o = OffsetOfRva(at - imageBase_);
    if (at < imageBase_ || !o || *o >= view.Size()) return false;
    Local().probe.DecodeBytes(view.Base() + *o, view.Size() - *o, at, 3, 0, OptLongMode);
    const DecodedInstruction& r = Local().probe.Record();
    // Bit 0x80 of the low half, or bit 0x400 of the high half (the bit Colours pairs with RegEsp),
    // marks the stack pointer among the registers used.
    if (r.Category == CategorySubtract && ((r.RegistersUsed & 0x80) || ((r.RegistersUsed >> 32) & 0x400))) return true;
    // A zero length steps one byte, so the scan always moves on.
    at += r.Length ? r.Length : 1;
  }
  return false;
}

// --- Building ---

std::string Disassembly::CannotDisassembleQuestion() const {
  return "The requested address - " + AddressText(start_) + " - cannot be disassembled.\nTry to display as data?";
}

namespace {

// The text for an image whose code the decoder does not speak; empty for x86 and x64
// (and for a machine field of 0, whose code is judged by the optional header as before).
std::string ForeignMachineText(uint16_t machine) {
  // Machine 0 and the two x86 machines return empty text; a known foreign machine gets its name,
  // any other machine only its number.
  const char* name = nullptr;
  switch (machine) {
    case 0: case 0x14C: case 0x8664: return {};
    case 0xAA64: name = "ARM64"; break;
    case 0xA641: name = "ARM64EC"; break;
    case 0xA64E: name = "ARM64X"; break;
    case 0x1C0: name = "ARM"; break;
    case 0x1C2: name = "ARM Thumb"; break;
    case 0x1C4: name = "ARM Thumb-2 (ARMNT)"; break;
    case 0x200: name = "Itanium (IA64)"; break;
    case 0xEBC: name = "EFI byte code"; break;
    case 0x5032: case 0x5064: case 0x5128: name = "RISC-V"; break;
    case 0x6232: case 0x6264: name = "LoongArch"; break;
    default: break;
  }
  char hex[8];
  // The machine in four upper-case hex digits: 0xAA64 gives "AA64".
  std::snprintf(hex, sizeof hex, "%04X", machine);
  std::string what = name ? std::string(name) + " (machine " + hex + ")" : std::string("machine ") + hex;
  return "No disassembly: the code of this image is " + what + ", and the disassembler decodes only x86 and x64 code.";
}

}  // namespace

// A hybrid x64 image (ARM64EC, ARM64X) names its native code ranges in the code map of its
// CHPE metadata, which the load configuration points at: entries of start RVA (the low two
// bits the kind: 0 ARM64, 1 ARM64EC, 2 x64) and length.
bool Disassembly::InArm64EcNativeCode(uint64_t va) const {
  // Only addresses whose rva fits in 32 bits can lie in a code map entry.
  if (va < imageBase_ || va - imageBase_ > UINT32_MAX) return false;
  const uint64_t rva = va - imageBase_;
  const image::ByteView view = source_.ImageView();
  // Reads 1 to 8 little-endian bytes at an rva; nothing when the bytes do not all lie in the view.
  auto readAt = [&](uint64_t at, int bytes) -> std::optional<uint64_t> {
    auto off = OffsetOfRva(at);
    if (!off || *off > view.Size() || view.Size() - *off < static_cast<uint64_t>(bytes)) return std::nullopt;
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(view.Base()[*off + i]) << (8 * i);
    return v;
  };
  constexpr uint32_t kChpePointer = 0xC8;  // CHPEMetadataPointer in the 64-bit load configuration
  auto config = image::DirectoryAt(view, 10);
  // The load configuration must reach past the pointer field, by its directory size and by the
  // size its first dword declares.
  if (!config || config->Size < kChpePointer + 8) return false;
  auto declared = readAt(config->VirtualAddress, 4);
  if (!declared || *declared < kChpePointer + 8) return false;
  auto metadata = readAt(uint64_t{config->VirtualAddress} + kChpePointer, 8);
  // The metadata pointer is a VA; one outside the image's 32-bit range means no code map.
  if (!metadata || *metadata < imageBase_ || *metadata - imageBase_ > UINT32_MAX) return false;
  const uint64_t meta = *metadata - imageBase_;
  // The code map's rva and entry count sit at offsets 4 and 8 of the metadata.
  auto map = readAt(meta + 4, 4), count = readAt(meta + 8, 4);
  if (!map || !count) return false;
  // At most 0x10000 entries are read, whatever count the metadata claims.
  for (uint64_t i = 0; i < *count && i < 0x10000; ++i) {
    auto start = readAt(*map + i * 8, 4), length = readAt(*map + i * 8 + 4, 4);
    if (!start || !length) return false;
    // The low two bits give the kind and are masked off the start. Example: 0x2001 is an ARM64EC
    // range starting at 0x2000.
    const uint64_t from = *start & ~uint64_t{3};
    // The first range holding rva decides: native (not x64) code answers true; rva in no range
    // answers false.
    if (rva >= from && rva - from < *length) return (*start & 3) != 2;
  }
  return false;
}

// The row goes straight into lines_, not through AddLine, so it shows even with remarks off or
// lines being packed.
void Disassembly::InvalidAddressRow() {
  ListingLine row;
  row.remark = static_cast<uint32_t>(remarkTexts_.size());
  remarkTexts_.push_back("***Unable to disassemble the invalid address: " + AddressText(requested_) + "***");
  lines_.push_back(row);
}

void Disassembly::Build() {
  // Every record of the last build is cleared; a rebuild keeps only the start, the options and the
  // cached image lookups.
  InvalidateFindIndex();
  clearing_ = false;
  lines_.clear();
  remarkTexts_.clear();
  linkedRecords_ = false;
  targetPool_.clear();
  tableRanges_.clear();
  tableLimits_.clear();
  blocks_.clear();
  jumps_.clear();
  apiItems_.clear();
  referenced_.clear();
  referencedIndex_.clear();
  referencedExports_.clear();
  parameterNames_.clear();
  substitutions_.clear();
  zeroCandidates_.clear();
  pathTo_ = -1;
  traceStart_ = 0;
  built_ = false;
  nothingDisassembled_ = false;
  cancelled_ = false;
  current_ = -1;
  packed_.clear();
  ClearPackedTails();
  // Import-data ranges and data directories 0 to 14 are gathered once per listing, on its first
  // build.
  if (!importRangesBuilt_) {
    importRanges_ = BuildImportDataRanges(source_);
    for (int i = 0; i < 15; ++i) {
      auto d = image::DirectoryAt(source_.ImageView(), i);
      if (d && d->VirtualAddress && d->Size) directories_.push_back({d->VirtualAddress, uint64_t{d->VirtualAddress} + d->Size});
    }
    importRangesBuilt_ = true;
  }
  // Another machine's bytes read as x86 would only be noise: one line says why there is none.
  foreignMachine_ = headers_ ? ForeignMachineText(headers_->file.Machine) : std::string();
  // Only images marked x64 can be hybrids; their start may still lie in an ARM64EC native range.
  if (foreignMachine_.empty() && headers_ && headers_->file.Machine == 0x8664 && InArm64EcNativeCode(start_))
    foreignMachine_ =
        "No disassembly: the code at this address is ARM64EC native code of a hybrid image, and the disassembler "
        "decodes only x86 and x64 code.";
  // One remark line says why there is no code; the build ends with nothing disassembled.
  if (!foreignMachine_.empty()) {
    ListingLine row;
    row.remark = static_cast<uint32_t>(remarkTexts_.size());
    remarkTexts_.push_back(foreignMachine_);
    lines_.push_back(row);
    message_ = foreignMachine_;
    nothingDisassembled_ = true;
    return;
  }
  const pe::SectionHeader* startSection = SectionOf(start_);
  // The start must lie in a section and have file bytes; otherwise the listing is the
  // invalid-address row.
  if (!startSection || !Maps(start_)) {
    InvalidAddressRow();
    return;
  }
  // While busy, a single line draws as the processing text.
  busy_ = true;
  // A whole section holds about one instruction per three bytes. The guess counts the
  // bytes that can be read, never what the header claims (a 1 KB file may claim 4 GB);
  // lines past it grow the list. A window that listed a large section and now lists
  // a routine gives the section's lines back.
  const uint64_t readable = ReadableBytes(start_, *startSection);
  // Example: 500 statements over 12288 readable bytes reserve min(564, 4160) = 564 lines; a whole
  // section of 3 MB with the largest count reserves about a million.
  const uint64_t expected = std::min<uint64_t>(static_cast<uint64_t>(requestedCount_) + 64, readable / 3 + 64);
  // A packing build keeps its lines in packed_, so lines_ gives its memory back at once.
  if (packing_) {
    packed_.reserve(expected);
    // Code holds a branch or a code reference every dozen bytes or so; room for twice
    // that spares the list's copies as it grows (the room is only touched as used).
    jumps_.reserve(readable / 8 + 64);
    LineList().swap(lines_);
  } else {
    if (lines_.capacity() > kKeptLines && lines_.capacity() / 4 > expected) LineList().swap(lines_);
    lines_.reserve(expected);
  }
  // A whole section's bar counts bytes; a counted listing's counts statements.
  if (progress_) {
    // A whole section's bar is capped at INT32_MAX bytes.
    progress_->ShowProgress(static_cast<int>(MaximumMode() ? std::min<uint64_t>(readable, INT32_MAX) : requestedCount_));
    progress_->SetProgressText("Disassembling " + AddressText(start_));
  }

  // For a counted listing, the parameter list of the symbol at the start gives names for the
  // routine's parameters.
  if (!MaximumMode() && !settings_.suppressSymbols && services_.symbolAt) {
    if (auto sym = services_.symbolAt(start_)) {
      size_t open = sym->name.find('(');
      size_t close = open == std::string::npos ? open : sym->name.find(')', open);
      if (close != std::string::npos) {
        // The text between the first '(' and the ')' after it. Example: "Foo(int x,char* y)" gives
        // "int x" and "char* y"; "Foo()" gives one empty name.
        std::string list = sym->name.substr(open + 1, close - open - 1);
        for (size_t pos = 0;;) {
          size_t comma = list.find(',', pos);
          parameterNames_.push_back(list.substr(pos, comma - pos));
          if (comma == std::string::npos) break;
          pos = comma + 1;
        }
      }
    }
  }
  // The start's rva; PrepareImage and SectionOf have kept it within 32 bits.
  const uint32_t startRva = static_cast<uint32_t>(start_ - imageBase_);
  LoadFrameRecords(startRva);
  // Never a frame routine in maximum mode; a frame context handed over by navigation history
  // counts as one; otherwise the code is tested.
  frameRoutine_ = MaximumMode() ? false : frameContext_ ? true : StandardFrameTest();
  // An x64 routine whose unwind codes build a frame has one wherever the listing starts.
  if (!MaximumMode() && haveFunctionEntry_ && x64Frame_ && x64Frame_->depth) frameRoutine_ = true;
  // The routine start the variables belong to; BuildStatement may move it to a thunk's target.
  routineStart_ = start_;
  // Renames of an x64 routine are keyed by the start its function-table entry gives.
  if (source_.Is64Bit && haveFunctionEntry_) routineStart_ = imageBase_ + functionBegin_;
  LoadFrameVariables(routineStart_);

  zeroTest_ = false;
  noiseCount_ = 0;
  framesEmitted_ = false;
  // No range check from the last build may carry into this one.
  tableBound_.Reset();
  int32_t produced = 0;
  // Analyze mode traces the flow, but a whole section is listed linearly; a linear build runs in
  // pieces when BuildLinearInPieces accepts it, else in one pass.
  try {
    // A whole section is listed linearly whatever the mode says.
    if (options_.analyze && !sectionListing_) BuildAnalyzed(*startSection, produced);
    else if (!BuildLinearInPieces(*startSection, readable, produced))
      BuildLinear(*startSection, start_, readable, produced, nullptr, 0, false);
    // Lines still unpacked at the end join the packed list.
    if (packing_) PackLines();
  } catch (const std::bad_alloc&) {
    // The lines so far stay; the build ends here.
    message_ = "Out of memory!";
    if (packing_) PackLines();
  }
  // The statement count shown in the analyze panel text.
  statementCount_ = produced;
  if (progress_) progress_->HideProgress();
  busy_ = false;
  bool anyStatement = false;
  // The build is empty when not a single statement line came out, remarks aside.
  if (packing_) {
    for (size_t i = 0, n = PackedCount(); i < n && !anyStatement; ++i) anyStatement = PackedAt(i).flags & PackedInstruction;
  } else {
    anyStatement = std::any_of(lines_.begin(), lines_.end(), [](const ListingLine& l) { return l.instructionLine; });
  }
  if (!anyStatement) {
    // Unpacked again so the remark lines stay in lines_ for the window.
    if (packing_) UnpackLines();
    nothingDisassembled_ = true;
    // Neither statement nor remark: the listing becomes the invalid-address row.
    if (lines_.empty()) InvalidAddressRow();
    return;
  }
  // AddCameFromNotes sorts the jump list itself; without remarks it is sorted here all the same,
  // for JumpsTo and the popups.
  if (options_.includeRemarks) AddCameFromNotes();
  else SortJumps(jumps_);
  // Extended analysis links no predecessors.
  if (!options_.analyze || !options_.extendedAnalyze) LinkPredecessors();
  // These notes walk lines_, so a packing build skips them.
  if (Analyzing() && !ExtendedInEffect() && !packing_) {
    if (settings_.enableZeroReg && !zeroCandidates_.empty()) AnnotateZeroRegisters();
    AnnotateRegisterSources();
  }
  built_ = true;
  // Selection and scrolling come after the build is marked as done, as FindLine needs.
  FinishSelection();
  // A listing opened by address borrows the export name of its start when it has one.
  if (itemName_.empty()) itemName_ = ExportName(start_);
}

// Builds one statement a step from address until the requested count, the end of the start
// section, bytes without file data, a failed statement, a cancel or, in a chain, a join or the
// abandonment of this piece.
void Disassembly::BuildLinear(const pe::SectionHeader& section, uint64_t address, uint64_t readable, int32_t& produced,
                              LinearChain* chain, size_t piece, bool previousSkip) {
  const image::ByteView view = source_.ImageView();
  uint32_t steps = 0;
  LinearPiece* const me = chain ? chain->pieces[piece].get() : nullptr;
  // The start of the next piece this one has not gone through.
  size_t next = piece + 1;
  // The start of the next piece, or no bound without a chain.
  auto nextFrom = [&] { return chain && next < chain->pieces.size() ? chain->pieces[next]->from : UINT64_MAX; };
  // When address reaches this, the piece tries to join the next one.
  uint64_t joinFrom = nextFrom();
  // The rvas from clearFrom to clearTo are plain bytes of this section with file data,
  // at their rva plus clearDelta.
  uint64_t clearFrom = 1, clearTo = 0, clearDelta = 0;
  // produced counts statements, not remark lines.
  while (produced < requestedCount_) {
    // Progress and the cancel question come every kProgressStep steps; a cancel ends the build
    // with what it has.
    if (progress_ && ++steps % kProgressStep == 0 && !BuildProgress(produced, address, readable)) break;
    // A packing build packs its lines every kPackChunk lines, so lines_ stays small.
    if (packing_ && lines_.size() >= kPackChunk) PackLines();
    if (chain) {
      // A later piece notes each step until its head is full, then publishes it; piece 0 notes
      // nothing.
      if (piece > 0 && !me->headReady.load(std::memory_order_relaxed)) {
        // The count of lines includes those already packed, since the merge slices packed_ by it.
        if (me->head.size() < kJoinSteps)
          me->head.push_back({address, lines_.size() + packed_.size(), remarkTexts_.size(), jumps_.size(), produced,
                              zeroTest_, previousSkip, tableBound_.Idle()});
        else
          me->PublishHead();
      } else if (++steps % kProgressStep == 0 && piece >= chain->abandonedFrom.load(std::memory_order_relaxed)) {
        break;
      }
      // A true return means this piece stops: the listing goes on with the next piece's lines.
      if (address >= joinFrom) {
        // On false, next may have moved past a claimed piece, so the bound is read again.
        if (JoinNextPiece(*chain, piece, next, address, previousSkip)) break;
        joinFrom = nextFrom();
      }
    }
    if (options_.includeRemarks) {
      // The frame remarks appear once, before the statement at the start.
      if (address == start_ && !framesEmitted_) {
        EmitFrameAnnotations();
        framesEmitted_ = true;
      }
      // The remark goes before the first statement after the prologue; a statement that spans that
      // address gets none.
      if (prologueSize_ && address == start_ + prologueSize_) EmitRemark("; end of prologue");
    }
    const uint64_t rva = address - imageBase_;
    const RvaRange* skip = nullptr;
    uint64_t offset;
    // Inside the clear window the offset is known, and no directory, import range or section
    // change lies ahead.
    if (rva >= clearFrom && rva < clearTo) {
      offset = rva + clearDelta;
    } else {
      auto off = OffsetOfRva(rva);
      if (!off || *off >= view.Size()) break;
      offset = *off;
      // Data directories are checked first, then the import-data ranges; either one is skipped as
      // a whole.
      for (const RvaRange& d : directories_)
        if (rva >= d.begin && rva < d.end) {
          skip = &d;
          break;
        }
      if (!skip) skip = FindRange(importRanges_, rva);
      if (!skip) {
        // Up to the next section break, directory or import range every answer above
        // stays: the offset moves with the address, and the section is this one.
        clearFrom = rva;
        clearDelta = offset - rva;
        // Example: rva 0x1200 at offset 0x600 in a view of 0x5000 bytes gives clearTo 0x5600; a
        // section break at 0x3000 then lowers it to 0x3000.
        clearTo = view.Size() - offset + rva;
        // The next section break, directory start and import range cap the window.
        if (auto next = std::upper_bound(sectionBreaks_.begin(), sectionBreaks_.end(), rva); next != sectionBreaks_.end())
          clearTo = std::min(clearTo, *next);
        for (const RvaRange& d : directories_)
          if (d.begin > rva) clearTo = std::min(clearTo, d.begin);
        auto nextImport = std::upper_bound(importRanges_.begin(), importRanges_.end(), rva,
                                           [](uint64_t v, const RvaRange& r) { return v < r.begin; });
        if (nextImport != importRanges_.end()) clearTo = std::min(clearTo, nextImport->begin);
      }
    }
    if (skip) {
      // A run of skipped ranges gets one blank remark and one separator, not one per range.
      if (!previousSkip) {
        EmitRemark(";" + std::string(80, ' '));
        EmitSeparator();
      }
      previousSkip = true;
      // The next step starts at the range's end.
      address = imageBase_ + skip->end;
    } else {
      previousSkip = false;
      const uint8_t* p = view.Base() + offset;
      const uint64_t available = view.Size() - offset;
      // IsNoise has also decoded the statement for BuildStatement.
      if (IsNoise(p, available, address)) {
        ++noiseCount_;
        // With noise shown it becomes a statement; otherwise the scan moves on by one byte and
        // looks again.
        if (options_.noiseBytes) {
          if (!BuildStatement(address, noiseCount_ >= kNoiseRemarkLimit)) break;
          ++produced;
        } else {
          address += 1;
        }
      } else if (*p == 0 && (address & 0xF) == 0xF) {
        // A single zero byte at an address ending in F, such as 0x40100F, is stepped over without
        // a line.
        address += 1;
      } else {
        if (!BuildStatement(address, noiseCount_ >= kNoiseRemarkLimit)) break;
        ++produced;
      }
    }
    // The section test runs only outside the clear window; leaving the start section ends the
    // build there.
    if ((address - imageBase_ < clearFrom || address - imageBase_ >= clearTo) && SectionOf(address) != &section) break;
  }
}

// A piece reaches a step the next piece made in the same state: from there on both make
// the same lines, so this piece stops and the listing goes on with the next one's.
bool Disassembly::JoinNextPiece(LinearChain& chain, size_t piece, size_t& next, uint64_t address, bool previousSkip) {
  // Needs the piece's own state at this step: a join is only made where both pieces carry the same
  // zero-test, skip and table-bound state.
  LinearPiece& me = *chain.pieces[piece];
  // Whoever waits for this piece's head must not wait for this piece to wait in turn.
  if (piece > 0) me.PublishHead();
  size_t unclaimed = next;
  // When nobody has claimed the next piece, this thread claims it, so it is never built
  // separately.
  if (chain.claim.compare_exchange_strong(unclaimed, next + 1)) {
    // Nobody has started the next piece: this one goes on through it.
    ++next;
    return false;
  }
  LinearPiece& other = *chain.pieces[next];
  // Blocks until the next piece publishes its head (or fails); the acquire pairs with the release
  // in PublishHead.
  other.headReady.wait(false, std::memory_order_acquire);
  const std::vector<LinearMark>& head = other.head;
  // A head that is empty, a failed piece, an address past the last mark or an abandoned piece
  // cannot be joined.
  if (other.failed.load(std::memory_order_acquire) || head.empty() || address > head.back().address ||
      next >= chain.abandonedFrom.load(std::memory_order_acquire)) {
    // Past its head without a match (or it failed): this piece builds on to the
    // section's end, and the pieces from that one on are dropped.
    chain.Abandon(next);
    next = chain.pieces.size();
    return false;
  }
  // The marks rise in address; only a mark at exactly this address can match.
  auto at = std::lower_bound(head.begin(), head.end(), address,
                             [](const LinearMark& m, uint64_t a) { return m.address < a; });
  // On any mismatch the piece goes on; next is unchanged, so the next step tries again at its own
  // address until it passes the head.
  if (at == head.end() || at->address != address || at->zeroTest != zeroTest_ || at->previousSkip != previousSkip ||
      !at->boundIdle || !tableBound_.Idle())
    return false;
  // The pointer stays valid: the head never grows after it is published.
  other.joinedAt = &*at;
  me.joined = next;
  return true;
}

bool Disassembly::BuildLinearInPieces(const pe::SectionHeader& section, uint64_t readable, int32_t& produced) {
  // Only the streamed whole-section listing splits: it keeps no records a later piece
  // would have to rebase, and the symbol hooks serve one thread.
  if (!packing_ || !MaximumMode() || progress_ || readable < kSplitBytes || std::thread::hardware_concurrency() < 2 ||
      services_.symbolAt || services_.symbolRecordAt || services_.sourceLinesAt)
    return false;
  // Pieces of a megabyte or more (at most 16), claimed in order by two threads: when one
  // thread runs slower (a virtual machine's two processors seldom run alike), the other
  // builds more.
  LinearChain chain;
  // Example: 10 MB readable make 10 pieces; 4 MB make 4; 100 MB make 16.
  const uint64_t count = std::clamp<uint64_t>(readable / kPieceBytes, 2, kMaxPieces);
  for (uint64_t k = 0; k < count; ++k) {
    chain.pieces.push_back(std::make_unique<LinearPiece>());
    // Piece k starts at the k-th share of the readable bytes, in the middle of some statement as
    // likely as not.
    chain.pieces.back()->from = start_ + readable * k / count;
  }
  const uint64_t pieceBytes = readable / count;
  // Builds piece k into a listing of its own that has no remark list and copies this listing's
  // prepared lookups, so none of them is worked out again.
  auto buildPiece = [&](size_t k) {
    LinearPiece& p = *chain.pieces[k];
    try {
      p.listing = std::make_unique<Disassembly>(source_, settings_, errors_, nullptr);
      Disassembly& d = *p.listing;
      d.options_ = options_;
      d.headers_ = headers_;
      d.start_ = start_;
      d.requested_ = requested_;
      d.imageBase_ = imageBase_;
      d.rebaseDelta_ = rebaseDelta_;
      d.requestedCount_ = requestedCount_;
      d.sectionListing_ = sectionListing_;
      d.packing_ = true;
      d.generation_ = generation_;
      d.exportVas_ = exportVas_;
      d.exportItems_ = exportItems_;
      d.exportBits_ = exportBits_;
      d.importLow_ = importLow_;
      d.importHigh_ = importHigh_;
      d.sectionBreaks_ = sectionBreaks_;
      d.directories_ = directories_;
      d.importRanges_ = importRanges_;
      d.importRangesBuilt_ = true;
      d.routineStart_ = routineStart_;
      d.prologueSize_ = prologueSize_;
      // Frame remarks belong to piece 0's start alone.
      d.framesEmitted_ = true;
      // Room for two pieces (only touched as used): a piece may go on through the next.
      d.packed_.reserve(pieceBytes * 2 / 3 + 64);
      d.jumps_.reserve(pieceBytes / 4 + 64);
      // The piece logs its table bounds, so the merge can keep those after the join.
      d.limitLog_ = &p.limits;
      // The whole readable size is passed: a piece that joins nobody goes on to the section's end.
      d.BuildLinear(section, p.from, readable, p.produced, &chain, k, false);
      d.PackLines();
    } catch (...) {
      // Any failure marks the piece failed; a joiner or the merge then treats it as missing.
      p.failed.store(true, std::memory_order_release);
    }
    // The head is published on every way out, so a piece waiting on it is always woken.
    p.PublishHead();
  };
  // Both threads take the next unclaimed index; pieces from abandonedFrom on are not started.
  auto claimPieces = [&] {
    for (size_t k; (k = chain.claim.fetch_add(1)) < chain.pieces.size() &&
                   k < chain.abandonedFrom.load(std::memory_order_acquire);)
      buildPiece(k);
  };
  std::thread worker([&] { claimPieces(); });
  // On an exception the guard abandons every piece after 0 and joins the worker, so the worker
  // stops and no joinable thread is left behind.
  struct Joiner {
    LinearChain& chain;
    std::thread& worker;
    ~Joiner() {
      chain.Abandon(1);
      if (worker.joinable()) worker.join();
    }
  } joiner{chain, worker};
  // Piece 0 is built by this thread into this listing.
  BuildLinear(section, start_, readable, produced, &chain, 0, false);
  // When piece 0 is done, this thread helps with the pieces nobody has claimed yet.
  claimPieces();
  worker.join();

  // The listing follows the joins from the first piece on.
  std::vector<size_t> path;
  // Walks the joins from piece 0; a piece that joined nobody ends the path.
  for (size_t k = chain.pieces[0]->joined; k < chain.pieces.size(); k = chain.pieces[k]->joined) {
    if (chain.pieces[k]->failed.load(std::memory_order_acquire)) {
      // A piece ran out of memory after it was joined: the first piece builds the rest.
      const LinearMark& m = *chain.pieces[chain.pieces[0]->joined]->joinedAt;
      // Everything from the first join point on is built again by this thread alone, from the mark
      // where piece 0 joined.
      BuildLinear(section, m.address, readable, produced, nullptr, 0, m.previousSkip);
      return true;
    }
    path.push_back(k);
  }
  // This listing's own lines are packed before the pieces' lists are added after them.
  PackLines();
  for (size_t k : path) {
    LinearPiece& p = *chain.pieces[k];
    Disassembly& d = *p.listing;
    const LinearMark& m = *p.joinedAt;
    const size_t start = PackedCount();
    // The segment holds the piece's packed lines from its mark on. Its remark indices move by the
    // remarks here minus those at the mark: with 120 here and 5 at the mark, its remark 7 becomes
    // 122, where its text lands.
    packedTails_.push_back({std::move(d.packed_), m.lines, start, static_cast<uint32_t>(remarkTexts_.size() - m.remarks)});
    remarkTexts_.insert(remarkTexts_.end(), std::make_move_iterator(d.remarkTexts_.begin() + m.remarks),
                        std::make_move_iterator(d.remarkTexts_.end()));
    jumps_.insert(jumps_.end(), d.jumps_.begin() + m.jumps, d.jumps_.end());
    // The piece's jump list is freed once copied.
    decltype(d.jumps_)().swap(d.jumps_);
    // A later statement's range check wins, as in one pass.
    for (const auto& [statement, table, entries] : p.limits)
      if (statement >= m.address) tableLimits_[table] = entries;
    // Only the statements after the mark are new to this listing.
    produced += p.produced - m.produced;
    noiseCount_ += d.noiseCount_;
    // The last piece's zero-test state is the listing's at the end.
    zeroTest_ = d.zeroTest_;
  }
  return true;
}

// Returns false once a cancel is asked, with the message naming how far the build got.
bool Disassembly::BuildProgress(int32_t produced, uint64_t address, uint64_t readable) {
  if (progress_->CancelRequested()) {
    cancelled_ = true;
    message_ = "Cancelled after " + Decimal(produced) + " statements.";
    return false;
  }
  const uint64_t done = address > start_ ? address - start_ : 0;
  // Maximum mode shows bytes done, capped by the readable bytes and INT32_MAX; a counted listing
  // shows statements.
  progress_->SetProgress(static_cast<int>(MaximumMode() ? std::min<uint64_t>({done, readable, INT32_MAX}) : produced));
  progress_->SetProgressText("Disassembling " + AddressText(address));
  return true;
}

bool Disassembly::BuildAnalyzed(const pe::SectionHeader& startSection, int32_t& produced) {
  // The tracer gets its own map of the image and its data ranges.
  const CodeMap map(source_);
  TraceRequest request;
  request.extended = options_.extendedAnalyze;
  // disassembleData lets the trace accept statements it would otherwise stop at.
  request.tolerant = settings_.disassembleData;
  TraceHooks hooks;
  if (progress_) {
    hooks.progress = [this](size_t records, uint64_t runStart) {
      progress_->SetProgressText(Decimal(static_cast<int64_t>(records)) + " items in collection after analyzing " +
                                 AddressText(runStart) + ".");
    };
    hooks.cancelled = [this] { return progress_->CancelRequested(); };
    progress_->SetProgressText("Creating 1st Analysis List");
  }
  auto analysis = std::make_unique<FlowAnalysis>();
  // A start inside a routine is traced from the routine's start when that reaches it:
  // the routine's flow then leads into the start. The routine is the debug symbol
  // holding the start, or in PE32+ images its function-table entry.
  uint64_t routine = 0;
  if (!settings_.suppressSymbols && services_.symbolAt)
    if (auto sym = services_.symbolAt(start_); sym && sym->displacement && sym->displacement <= start_)
      routine = start_ - sym->displacement;
  if (!routine && source_.Is64Bit && haveFunctionEntry_ && imageBase_ + functionBegin_ != start_)
    routine = imageBase_ + functionBegin_;
  bool first = false;
  if (routine) {
    request.start = routine;
    TraceFlow(map, request, *analysis, hooks);
    first = true;
    // A trace from the routine that never reaches the start is dropped; the start is traced on its
    // own below.
    if (!analysis->FindStatement(start_)) analysis = std::make_unique<FlowAnalysis>();
  }
  if (analysis->Empty()) {
    if (progress_) progress_->SetProgressText(first ? "Creating 2nd Analysis List" : "Creating 1st Analysis List");
    request.start = start_;
    TraceFlow(map, request, *analysis, hooks);
  }
  // No trace: the build leaves no statement line, and Build shows the listing as empty.
  if (analysis->Empty()) return false;
  traceStart_ = request.start;
  if (progress_ && progress_->CancelRequested()) {
    cancelled_ = true;
    message_ = "Cancelled after 0 statements.";
    return false;
  }

  const image::ByteView view = source_.ImageView();
  // Table and handler entries reach their targets as jumps do.
  jumps_.insert(jumps_.end(), analysis->Links().begin(), analysis->Links().end());
  EmitRemark("; Section: " + SectionName(&startSection));
  std::vector<const FlowRecord*> statements;
  // Only the records the trace visited become lines, in the order the analysis holds them.
  for (const FlowRecord* r : analysis->Records())
    if (r->visitedMark) statements.push_back(r);
  uint32_t steps = 0;
  for (size_t k = 0; k < statements.size(); ++k) {
    const FlowRecord* rec = statements[k];
    uint64_t address = rec->address;
    if (progress_ && ++steps % kProgressStep == 0) {
      if (progress_->CancelRequested()) {
        cancelled_ = true;
        message_ = "Cancelled after " + Decimal(produced) + " statements.";
        break;
      }
      progress_->SetProgressText("Disassembling " + AddressText(address));
    }
    if (options_.includeRemarks) {
      if (address == start_ && !framesEmitted_) {
        EmitFrameAnnotations();
        framesEmitted_ = true;
      }
      if (prologueSize_ && address == start_ + prologueSize_) AddRemarkLine("; end of prologue", rec->predecessor);
    }
    auto off = OffsetOfRva(address - imageBase_);
    if (!off || *off >= view.Size()) continue;
    const uint8_t* p = view.Base() + *off;
    IsNoise(p, view.Size() - *off, address);  // decodes the statement for BuildStatement
    // The record's predecessor reaches BuildStatement through the member, which is cleared right
    // after.
    statementPredecessor_ = rec->predecessor;
    // BuildStatement moves next to the address after the statement.
    uint64_t next = address;
    const bool built = BuildStatement(next, false);
    statementPredecessor_ = nullptr;
    if (!built) continue;
    ++produced;
    const uint8_t category = rec->instructionCategory;
    // A new block starts after a line that ended one; a block ends at a return or any jump.
    if (blocks_.empty() || blocks_.back().lastCategory) blocks_.push_back({address, address, 0});
    blocks_.back().last = address;
    if (category == CategoryReturn || category == CategoryConditionalJump || category == CategoryIndirectJump ||
        category == CategoryJump)
      blocks_.back().lastCategory = category;
    if (!options_.includeRemarks || k + 1 == statements.size()) continue;
    // A blank remark follows an unconditional jump, an indirect jump, a return or an int3 byte
    // (0xCC).
    if (category == CategoryJump || category == CategoryIndirectJump || category == CategoryReturn || *p == 0xCC)
      EmitRemark(";" + std::string(80, ' '));
    const uint64_t following = statements[k + 1]->address;
    // When the next statement does not follow on, a gap of fill bytes is bridged; any other gap
    // gets a separator and the next section's name.
    if (following != next && !EmitNoiseGap(next, following)) {
      EmitRemark(";" + std::string(80, '*'));
      EmitRemark("; Section: " + SectionName(SectionOf(following)));
    }
  }
  analysis_ = std::move(analysis);
  return true;
}

// True when every byte between from and to is 0xCC, 0x90 or 0x00 and the gap is at most 4096
// bytes; false for a backward gap or bytes without file data.
bool Disassembly::EmitNoiseGap(uint64_t from, uint64_t to) {
  if (to < from || to - from > 4096) return false;
  const image::ByteView view = source_.ImageView();
  std::vector<uint64_t> noise;
  for (uint64_t a = from; a < to; ++a) {
    auto off = OffsetOfRva(a - imageBase_);
    if (!off || *off >= view.Size()) return false;
    const uint8_t b = view.Base()[*off];
    if (b != 0xCC && b != 0x90 && b != 0x00) return false;
    noise.push_back(a);
  }
  // With noise hidden the gap is accepted without lines.
  if (!options_.noiseBytes) return true;
  for (uint64_t a : noise) {
    auto off = OffsetOfRva(a - imageBase_);
    // Each fill byte is decoded alone, with text, and drawn as a remark laid out like a statement.
    Local().render.DecodeBytes(view.Base() + *off, 1, a, 1, DecodeHexStyle(), DecodeOptions(false));
    std::string text = LineAddressText(a);
    if (options_.objectCode != ObjectCode::None) AppendObjectCode(view.Base() + *off, 1, text);
    const std::string_view mnemonic = Local().render.MnemonicView();
    text += mnemonic;
    const size_t width = source_.Is64Bit ? 18 : 12;
    text.append(mnemonic.size() < width ? width - mnemonic.size() : 1, ' ');
    text += Local().render.Operands();
    EmitRemark(text);
  }
  return true;
}

// An instruction keeps its rva, length and zero-test flag; a remark keeps its text index.
// Everything else on the line is dropped.
Disassembly::PackedLine Disassembly::Packed(const ListingLine& l) const {
  PackedLine p;
  if (l.instructionLine) {
    p.value = static_cast<uint32_t>(l.address - imageBase_);
    p.length = l.length;
    p.flags = PackedInstruction | (l.zeroTest ? PackedZeroTest : 0);
  } else {
    p.value = l.remark;
  }
  return p;
}

// A build that keeps no records packs each line as it comes, never writing the record.
void Disassembly::AddLine(const ListingLine& line) {
  if (packing_) packed_.push_back(Packed(line));
  else lines_.push_back(line);
}

// Moves the unpacked lines to the packed list in order and empties lines_.
void Disassembly::PackLines() {
  for (const ListingLine& l : lines_) packed_.push_back(Packed(l));
  lines_.clear();
}

ListingLine Disassembly::Unpacked(const PackedLine& p) const { return Unpacked(p, Local()); }

// The bytes are found again from the rva, through the given Scratch's offset run.
ListingLine Disassembly::Unpacked(const PackedLine& p, Scratch& scratch) const {
  ListingLine l;
  if (!(p.flags & PackedInstruction)) {
    l.remark = p.value;
    return l;
  }
  l.address = imageBase_ + p.value;
  auto off = OffsetOfRva(p.value, scratch);
  l.bytes = off ? source_.ImageView().Base() + *off : nullptr;
  l.length = p.length;
  l.instructionLine = true;
  l.zeroTest = p.flags & PackedZeroTest;
  return l;
}

// Makes lines_ the whole listing again, the pieces' segments included, and frees the packed
// storage.
void Disassembly::UnpackLines() {
  lines_.clear();
  for (size_t i = 0, n = PackedCount(); i < n; ++i) lines_.push_back(Unpacked(PackedAt(i)));
  packed_.clear();
  ClearPackedTails();
}

void Disassembly::ClearPackedTails() { decltype(packedTails_)().swap(packedTails_); }

// With segments, the last one's end is the total count; they follow packed_ without a gap.
size_t Disassembly::PackedCount() const { return packedTails_.empty() ? packed_.size() : packedTails_.back().End(); }

// The segments rise by start, and the first starts at packed_.size(): for any i at or past that,
// the last segment starting at or below i holds it.
const Disassembly::PackedSegment& Disassembly::SegmentAt(size_t i) const {
  return *(std::upper_bound(packedTails_.begin(), packedTails_.end(), i,
                            [](size_t v, const PackedSegment& t) { return v < t.start; }) -
           1);
}

// Maps the listing's index to the piece's own list; remark indices move to the merged texts, while
// rvas stay as they are.
Disassembly::PackedLine Disassembly::PackedSegment::At(size_t i) const {
  PackedLine p = lines[i - start + from];
  if (!(p.flags & PackedInstruction)) p.value += shift;
  return p;
}

// Lines below packed_.size() come from this listing's own list.
Disassembly::PackedLine Disassembly::PackedAt(size_t i) const {
  return i < packed_.size() ? packed_[i] : SegmentAt(i).At(i);
}

// Draws packed lines [from, to) into out, one line each, with the came-from notes found while
// walking.
void Disassembly::DrawPacked(size_t from, size_t to, std::string& out) const {
  out.clear();
  // The lines rise in address and the jump list is sorted by target: one walk along
  // the list finds each line's came-from entries.
  const bool cameFrom = options_.includeRemarks && !options_.hideOffsets;
  // The jump list must be sorted by target, as Build leaves it.
  const JumpPair* const begin = jumps_.data();
  const JumpPair* const end = begin + jumps_.size();
  const JumpPair* j = nullptr;
  uint64_t last = 0;
  DrawState state = NewDrawState();
  for (size_t i = from; i < to;) {
    // The lines from i to runEnd lie in one stored list (packed_ or a later piece's).
    const PackedSegment* segment = i < packed_.size() ? nullptr : &SegmentAt(i);
    const size_t runEnd = std::min(to, segment ? segment->End() : packed_.size());
    for (; i < runEnd; ++i) {
      ListingLine l = Unpacked(segment ? segment->At(i) : packed_[i], state.scratch);
      if (cameFrom && l.length) {
        // The search is made again only at the first line or when an address goes back.
        if (!j || l.address < last)
          j = std::lower_bound(begin, end, l.address, [](const JumpPair& a, uint64_t v) { return a.target < v; });
        last = l.address;
        while (j != end && j->target < l.address) ++j;
        const JumpPair* k = j;
        while (k != end && k->target == l.address) ++k;
        // Packed lines learn here whether any branch reaches them, as AddCameFromNotes skips them.
        l.passiveTarget = k != j;
        state.cameFrom = {j, k};
      }
      AppendDisplayText(l, out, true, &state);
      out += '\n';
    }
  }
}

// The Scratch of the calling thread, with the hex style and both option sets worked out once.
Disassembly::DrawState Disassembly::NewDrawState() const {
  return {Local(), DecodeHexStyle(), {DecodeOptions(false), DecodeOptions(true)}, std::nullopt};
}

// Each block of kDrawBlock lines is split between two threads by DrawRange; the halves are
// appended in order, block after block.
template <class LineFn>
void Disassembly::DrawLines(std::string& text, const LineFn& line) const {
  std::string parts[2];
  for (size_t from = 0; from < lines_.size(); from += kDrawBlock) {
    DrawRange(from, std::min(lines_.size(), from + kDrawBlock), parts, [&](size_t a, size_t b, std::string& out) {
      out.clear();
      const DrawState state = NewDrawState();
      for (size_t i = a; i < b; ++i) line(lines_[i], out, state);
    });
    text += parts[0];
    text += parts[1];
  }
}

// A remark line draws its stored text when the index is within the list.
void Disassembly::AppendLineText(const ListingLine& l, std::string& out, const DrawState* state) const {
  if (!l.instructionLine) {
    if (l.remark < remarkTexts_.size()) out += remarkTexts_[l.remark];
    return;
  }
  // Without a draw state the calling thread's own buffer is used.
  std::string& statement = state ? state->scratch.statement : Local().statement;
  RenderStatement(l, statement, state);
  out += statement;
}

// The line with its user remark, when it has one, after the given separator.
void Disassembly::AppendCopyText(const ListingLine& l, std::string& out, const DrawState* state,
                                 const char* separator) const {
  AppendLineText(l, out, state);
  if (remarks_ && l.instructionLine)
    if (const std::string* r = remarks_->Find(l.address)) out.append(separator).append(*r);
}

template <class Draw>
void Disassembly::DrawRange(size_t from, size_t to, std::string out[2], const Draw& draw) const {
  // The symbol hooks may not be safe to call from two threads at once.
  const bool parallel = !services_.symbolAt && !services_.symbolRecordAt && std::thread::hardware_concurrency() > 1;
  // Below 2048 lines the whole range is drawn on this thread and the second part is left empty.
  if (!parallel || to - from < 2048) {
    draw(from, to, out[0]);
    out[1].clear();
    return;
  }
  const size_t mid = from + (to - from) / 2;
  std::exception_ptr failed;
  // The second thread's exception is caught and rethrown here after the join; this thread's own
  // exception joins the second before it leaves.
  std::thread second([&] {
    try {
      draw(mid, to, out[1]);
    } catch (...) {
      failed = std::current_exception();
    }
  });
  try {
    draw(from, mid, out[0]);
  } catch (...) {
    second.join();
    throw;
  }
  second.join();
  if (failed) std::rethrow_exception(failed);
}

// Builds and writes the listing through write in order; for a packed listing, the lines are freed
// afterwards.
void Disassembly::BuildAndWrite(const std::function<void(std::string_view)>& write) {
  // An analyze-mode listing keeps its records: its lines link to the analysis.
  packing_ = !(options_.analyze && !sectionListing_);
  try {
    Build();
  } catch (...) {
    // packing_ is reset on every way out of the build.
    packing_ = false;
    throw;
  }
  packing_ = false;
  const size_t count = PackedCount();
  // A listing that kept its records, or whose build unpacked to nothing, is written line by line
  // from lines_.
  if (!count) {
    for (size_t i = 0; i < lines_.size(); ++i) write(DisplayText(i).append(1, '\n'));
    return;
  }
  // The packed lines' blocks drawn by this thread and a worker into a ring of buffers,
  // each thread taking the next block as it comes free; this thread writes them in
  // order between its own, so the writing thread draws fewer and neither waits long.
  auto writeShared = [&] {
    // Blocks of kWriteBlock lines, the last one shorter.
    const size_t blocks = (count + kWriteBlock - 1) / kWriteBlock;
    constexpr size_t kRing = 4;
    // Room for a block's text from the start: growing it would copy and fault it in again.
    std::string text[kRing];
    for (std::string& t : text) t.reserve(kWriteBlock * (kLineTextMax / 2));
    // The block each buffer holds drawn (kNone before; kFailed once the worker failed).
    constexpr size_t kNone = SIZE_MAX, kFailed = SIZE_MAX - 1;
    std::atomic<size_t> ready[kRing];
    for (auto& r : ready) r.store(kNone, std::memory_order_relaxed);
    std::atomic<size_t> next{0}, written{0};
    std::atomic<bool> quit{false};
    std::exception_ptr failed;
    auto drawInto = [&](size_t k) {
      DrawPacked(k * kWriteBlock, std::min(count, (k + 1) * kWriteBlock), text[k % kRing]);
      ready[k % kRing].store(k, std::memory_order_release);
      ready[k % kRing].notify_one();
    };
    std::thread worker([&] {
      try {
        // The worker takes block indices in turn until all are taken or quit is set.
        for (size_t k; !quit.load(std::memory_order_acquire) && (k = next.fetch_add(1)) < blocks;) {
          // Block k goes where block k - kRing was: that one must be written first.
          for (size_t w; !quit.load(std::memory_order_acquire) && (w = written.load(std::memory_order_acquire)) + kRing <= k;)
            written.wait(w, std::memory_order_acquire);
          // A quit seen after the wait leaves the block undrawn.
          if (quit.load(std::memory_order_acquire)) return;
          drawInto(k);
        }
      } catch (...) {
        // A failure sets quit and marks every slot, waking a writer that waits on any of them.
        failed = std::current_exception();
        quit.store(true, std::memory_order_release);
        for (auto& r : ready) {
          r.store(kFailed, std::memory_order_release);
          r.notify_one();
        }
      }
    });
    try {
      // This thread writes blocks in order, each from slot w % kRing.
      for (size_t w = 0; w < blocks && !quit.load(std::memory_order_acquire); ++w) {
        const size_t slot = w % kRing;
        // Until the slot holds block w, this thread draws the next free block itself, if that
        // block's slot is free, or waits for the slot to change.
        for (size_t r; (r = ready[slot].load(std::memory_order_acquire)) != w && !quit.load(std::memory_order_acquire);) {
          // Not drawn yet: draw the next block here while its buffer is free, else wait.
          size_t k = next.load(std::memory_order_relaxed);
          // A block below w + kRing has a free slot: every block below w is written, and w to w +
          // 3 use four different slots.
          if (k < blocks && k < w + kRing && next.compare_exchange_strong(k, k + 1)) {
            drawInto(k);
            continue;
          }
          // Wakes on any store to the slot: the block arriving or the worker failing.
          ready[slot].wait(r, std::memory_order_acquire);
        }
        if (quit.load(std::memory_order_acquire)) break;
        // A written slot is free for the block kRing after it.
        write(text[slot]);
        written.store(w + 1, std::memory_order_release);
        written.notify_one();
      }
    } catch (...) {
      // When write throws, quit is set and the worker woken, so it leaves its wait and can be
      // joined before the rethrow.
      quit.store(true, std::memory_order_release);
      written.store(kNone, std::memory_order_release);
      written.notify_one();
      worker.join();
      throw;
    }
    worker.join();
    if (failed) std::rethrow_exception(failed);
  };
  // Two threads only without symbol hooks and with more than one processor.
  const bool parallel = !services_.symbolAt && !services_.symbolRecordAt && std::thread::hardware_concurrency() > 1;
  // At least four blocks (65536 lines) take the ring.
  if (parallel && count >= 4 * kWriteBlock) {
    writeShared();
  } else {
    // Otherwise each block is split between two threads by DrawRange and its halves are written in
    // order.
    std::string text[2];
    for (std::string& t : text) t.reserve(kWriteBlock * (kLineTextMax / 2));
    for (size_t from = 0; from < count; from += kWriteBlock) {
      DrawRange(from, std::min(count, from + kWriteBlock), text,
                [this](size_t a, size_t b, std::string& out) { DrawPacked(a, b, out); });
      write(text[0]);
      write(text[1]);
    }
  }
  // The packed lines are freed once written; the listing keeps no lines of its own.
  decltype(packed_)().swap(packed_);
  ClearPackedTails();
}


// Selects the start's line, or the nearest statement before it, or the first line.
void Disassembly::FinishSelection() {
  int index = FindLine(start_);
  if (index < 0) index = FindNearestLine(start_);
  if (index < 0) index = 0;
  selected_ = index;
  top_ = 0;
  // The frame lines, when drawn, are scrolled to the top; otherwise five lines show above the
  // selection.
  if (framesEmitted_ && !frameLines_.empty()) {
    for (size_t i = 0; i < lines_.size(); ++i)
      if (!lines_[i].instructionLine && remarkTexts_[lines_[i].remark] == frameLines_.front()) {
        top_ = static_cast<int>(i);
        break;
      }
  } else if (index >= 5) {
    top_ = index - 5;
  }
}

// Turns the statement decoder_ holds (from IsNoise) into a line with its remarks and records;
// address moves past it. False ends the build.
bool Disassembly::BuildStatement(uint64_t& address, bool noiseCount) {
  if (options_.includeRemarks) {
    bool separated = false;
    // Most statements are no export: the bit test spares them building an empty name.
    if (std::string exported = IsExport(address) ? ExportName(address) : std::string(); !exported.empty()) {
      EmitSeparator();
      EmitRemark("; EXP: " + exported);
      separated = true;
    }
    // A symbol starting exactly here gets its own line, with a separator unless the export line
    // has just drawn one.
    if (!settings_.suppressSymbols && services_.symbolAt) {
      auto sym = services_.symbolAt(address);
      if (sym && sym->displacement == 0) {
        if (!separated) EmitSeparator();
        EmitRemark("; SYM:" + sym->name);
      }
    }
  }
  bool sourceMarker = false;
  // Source lines are left out once the noise limit is reached.
  if (options_.includeRemarks && !noiseCount && options_.sourceDisplay != SourceDisplay::None && services_.sourceLinesAt) {
    if (auto src = services_.sourceLinesAt(address)) {
      std::string text = src->file + " - Line " + Decimal(src->firstLine);
      if (src->lastLine > src->firstLine) text += " to " + Decimal(src->lastLine);
      EmitRemark("; " + text);
      sourceMarker = hasSource_ = true;
      if (options_.sourceDisplay == SourceDisplay::All)
        for (std::string l : src->text) {
          // Each tab becomes four spaces.
          for (size_t t; (t = l.find('\t')) != std::string::npos;) l.replace(t, 1, "    ");
          EmitRemark("; " + l);
        }
    }
  }

  const uint64_t statementAddress = address;
  // The zero-flag state before this statement chooses how its text is decoded later.
  const bool zeroTest = zeroTest_;
  // The noise test decoded the statement without text (the text options change no
  // field the build reads); the text is drawn from the record when the row is shown.
  const DecodedInstruction& r = decoder_.Record();
  // The address moves before the checks, by at least one byte, so a caller that goes on always
  // advances.
  address += r.Length ? r.Length : 1;
  // No bytes: the last decode found no file data.
  if (!decoder_.Bytes()) return false;
  // A status other than ok or invalid ends the build.
  if (r.Status != DecodeStatusOk && r.Status != DecodeStatusInvalid) return false;
  // A zero-length record adds no line yet counts as built.
  if (r.Length == 0) return true;

  ListingLine line;
  line.bytes = decoder_.Bytes();
  line.address = statementAddress;
  line.sourceMarker = sourceMarker;
  line.zeroTest = zeroTest;
  line.predecessorRecord = statementPredecessor_;
  if (statementPredecessor_) linkedRecords_ = true;
  const uint64_t target = TakeRecord(line, r);
  const uint64_t immediate = r.Immediate;
  const uint32_t category = r.Category;

  // A relative branch's immediate is only its displacement, so it is never named.
  const bool namedImmediate = immediate && !IsRelativeBranch(category);
  // Every statement goes through the bound tracker in order, so a range check is seen before its
  // jump.
  tableBound_.Note(line.bytes, r);
  tableLimit_ = tableBound_.Limit(r);
  // An indirect jump through a table keeps its range check's entry count; a piece also logs it for
  // the merge.
  if (tableLimit_ && category == CategoryIndirectJump && target) {
    tableLimits_[target] = tableLimit_;
    if (limitLog_) limitLog_->emplace_back(statementAddress, target, tableLimit_);
  }
  // Annotating may set line.category to a code reference, which the jump-list test below reads, so
  // these come first.
  if (options_.includeRemarks && target) Record(target, 1, line);
  if (options_.includeRemarks && namedImmediate) Record(immediate, 2, line);

  // Branches take their target; reference lines take the target or, without one, the immediate.
  if (category == CategoryCall || category == CategoryConditionalJump || category == CategoryIndirectJump ||
      category == CategoryIndirectCall || category == CategoryJump || line.category == LineCodeReference ||
      line.category == LineReference)
    line.target = target ? target : immediate;
  // Branches and references into code join the jump list, which gives the came-from notes.
  if (category == CategoryConditionalJump || category == CategoryLoop || category == CategoryIndirectJump ||
      category == CategoryJump || category == CategoryCall || category == CategoryIndirectCall ||
      line.category == LineCodeReference) {
    uint64_t t = line.target ? line.target : target;
    if (t) jumps_.push_back({statementAddress, t});
  }
  line.instructionLine = true;
  // A jump at the routine's start is a thunk: the routine the variables belong to is
  // its target.
  if (category == CategoryJump && statementAddress == routineStart_ && target) {
    routineStart_ = target;
    if (!packing_) LoadFrameVariables(routineStart_);
  } else if (!packing_ && NamesVariables(line)) {
    RecordVariable(line);
  }
  // Variables and zero-register candidates need the full records, which a packing build does not
  // keep.
  if (!packing_) {
    if (category == CategoryLogical && Analyzing() && !ExtendedInEffect() && settings_.enableZeroReg)
      zeroCandidates_.push_back(lines_.size());
  }
  // Add, subtract, test and logical statements set the zero-flag state for later statements; a
  // compare clears it; the rest leave it. Example: after test eax,eax, the following je is drawn
  // with zero-flag names.
  if (r.Status == DecodeStatusOk) {
    if (category == CategoryAdd || category == CategorySubtract || category == CategoryTest ||
        category == CategoryLogical)
      zeroTest_ = true;
    else if (category == CategoryCompare)
      zeroTest_ = false;
  }
  AddLine(line);
  return true;
}

// Annotates one operand of a statement being built and keeps what it found: the
// import for the API items, the referenced name, the line's branch targets.
void Disassembly::Record(uint64_t value, int operand, ListingLine& line) {
  // Annotates without drawing: only the facts for the build come back.
  Annotation n;
  Annotate(value, operand, line, nullptr, n);
  // A build that only writes its text keeps none of what the window's commands use.
  if (packing_) return;
  if (n.api) apiItems_.push_back({line.address, *n.api});
  if (!n.referenced.empty()) AddReferenced(n.referenced, line.address);
  if (n.referencedExport) {
    // The first reference to an export builds its name and index; later ones add their address.
    auto [at, added] = referencedExports_.try_emplace(n.referencedExport, 0);
    if (added) at->second = AddReferenced(ExportName(n.referencedExport), line.address);
    else AddReferrer(at->second, line.address);
  }
  // An empty range at the pool's end, for when neither a table nor a direct target comes.
  std::pair<uint32_t, uint32_t> range{static_cast<uint32_t>(targetPool_.size()), 0};
  // A table already read returns its cached range.
  if (n.table) range = JumpTableTargets(n.table);
  if (n.direct) {
    targetPool_.push_back({n.direct, 1});
    range.second = 1;
  }
  if (!range.second) return;
  // A line's first run of targets is stored as it stands.
  if (!line.targetCount) {
    line.firstTarget = range.first;
    line.targetCount = range.second;
    return;
  }
  // A second run of targets keeps the line's targets contiguous.
  std::vector<BranchTarget> own(targetPool_.begin() + line.firstTarget, targetPool_.begin() + line.firstTarget + line.targetCount);
  // Example: a line with [10, 12) that gains [40, 43) gets five entries copied to the pool's end.
  own.insert(own.end(), targetPool_.begin() + range.first, targetPool_.begin() + range.first + range.second);
  line.firstTarget = static_cast<uint32_t>(targetPool_.size());
  line.targetCount = static_cast<uint32_t>(own.size());
  targetPool_.insert(targetPool_.end(), own.begin(), own.end());
}

// Fills the line's length, categories and register facts from the record; returns the branch
// target, or a jump table's address for an indirect jump without one.
uint64_t Disassembly::TakeRecord(ListingLine& line, const DecodedInstruction& r) const {
  line.length = static_cast<uint8_t>(r.Length);
  line.instructionCategory = static_cast<uint8_t>(r.Category);
  line.implicitRegisters = r.RegistersUsed;
  // True when any source, destination or index register appears; TargetPopup leaves such lines
  // out.
  line.registerOperands = r.SourceRegisters || r.DestinationRegisters || r.IndexRegisters;
  switch (r.Category) {
    case CategoryConditionalJump:
    case CategoryIndirectJump:
    case CategoryJump:
      line.category = LineJump;
      break;
    case CategoryCall:
    case CategoryIndirectCall:
      line.category = LineCall;
      break;
    case CategoryReturn:
      line.category = LineReturn;
      break;
    default:
      // Any other statement refers to something when it has a target or an immediate.
      line.category = (r.Target || r.Immediate) ? LineReference : LineCode;
  }
  if (r.Target || r.Category != CategoryIndirectJump) return r.Target;
  // JumpTableAddress reads the table from the SIB form and gives 0 for any other form.
  return JumpTableAddress(line.bytes, r.Length, source_.Is64Bit);
}

std::pair<uint32_t, uint32_t> Disassembly::JumpTableTargets(uint64_t table) {
  // Each table is read once per build; a repeat returns the same range of the pool.
  auto [it, added] = tableRanges_.emplace(table, std::pair<uint32_t, uint32_t>{static_cast<uint32_t>(targetPool_.size()), 0});
  if (!added) return it->second;
  // Real switch tables are far shorter; the bounds keep a table of code addresses
  // spanning a hostile section from filling memory.
  const image::ByteView view = source_.ImageView();
  // A range check in front of the jump says how many entries the table has.
  const uint32_t limit = tableLimit_ ? tableLimit_ : kJumpTableMax;
  // Entries are 32-bit code addresses; the read stops at the first unmapped slot, non-code entry,
  // the limit or a full pool.
  for (uint64_t slot = table; Maps(slot) && it->second.second < limit && targetPool_.size() < kTargetPoolMax;
       slot += 4) {
    uint32_t entry;
    if (!view.Read(*OffsetOfRva(slot - imageBase_), entry) || !IsCodeAddress(entry)) break;
    targetPool_.push_back({entry, 1});
    ++it->second.second;
  }
  return it->second;
}

// Draws an instruction line from its record, as it was built.
void Disassembly::RenderStatement(const ListingLine& built, std::string& statement, const DrawState* state) const {
  statement.clear();
  const image::ByteView view = source_.ImageView();
  // Bytes outside the view draw an empty line.
  if (!view.Contains(built.bytes, 1)) return;
  Disassembler& render = state ? state->scratch.render : Local().render;
  // Decoded again in mode 1, now with text, using the zero-flag choice stored on the line.
  render.DecodeBytes(built.bytes, view.Size() - view.OffsetOf(built.bytes), built.address, 1,
                     state ? state->hexStyle : DecodeHexStyle(),
                     state ? state->options[built.zeroTest] : DecodeOptions(built.zeroTest));
  const DecodedInstruction& r = render.Record();
  // A copy: annotating may change the category, and the stored line stays as built.
  ListingLine line = built;
  const uint64_t target = TakeRecord(line, r);
  const uint64_t immediate = r.Immediate;

  // The head of the line (address, object code, mnemonic, operands) is put together
  // here and appended in one piece.
  char head[kLineAddressMax + kObjectCodeMax + 2 * DECODE_TEXT_BUFFER_SIZE + 24];
  size_t n = 0;
  // Dumpbin addresses go straight into statement; the others into head.
  if (settings_.dumpbinMode) AppendLineAddress(line.address, statement);
  else n = WriteLineAddress(line.address, head);
  if (options_.objectCode != ObjectCode::None) n += WriteObjectCode(line.bytes, line.length, head + n);
  const size_t mnemonicWidth = source_.Is64Bit ? 18 : 12;
  // A statement the engine rejects shows no instruction, whatever row it read before
  // the fault (07 in 64-bit code would read "pop" with no operand).
  const bool rejected = r.Status != DecodeStatusOk;
  const std::string_view mnemonic = rejected ? std::string_view("???") : render.MnemonicView();
  std::memcpy(head + n, mnemonic.data(), mnemonic.size());
  n += mnemonic.size();
  // The mnemonic is padded to 18 columns (64-bit) or 12, always with at least one blank.
  const size_t pad = mnemonic.size() < mnemonicWidth ? mnemonicWidth - mnemonic.size() : 1;
  std::memset(head + n, ' ', pad);
  n += pad;
  // Where the operands start in statement; substitutions and variable names work from here.
  const size_t operandsAt = statement.size() + n;
  const size_t operandsLength = rejected ? 0 : strnlen(render.Operands(), DECODE_TEXT_BUFFER_SIZE);
  std::memcpy(head + n, render.Operands(), operandsLength);
  statement.append(head, n + operandsLength);
  if (!substitutions_.empty()) ApplySubstitutions(line.address, statement, operandsAt);

  std::string variable;
  // A jump at the listing's start is a thunk: its operand names no variable.
  if (NamesVariables(line) && !(line.instructionCategory == CategoryJump && line.address == start_))
    if (auto v = NameVariable(std::string_view(statement).substr(operandsAt))) {
      variable = std::move(v->annotation);
      if (options_.embedSymbols && !v->embedded.empty())
        statement.replace(operandsAt + v->operand.position, v->operand.written.size(), v->embedded);
    }

  Annotation notes[2];
  if (options_.includeRemarks) {
    // Target and immediate are annotated separately; the notes are joined after the comment
    // column.
    if (target) Annotate(target, 1, line, &statement, notes[0]);
    if (immediate && !IsRelativeBranch(r.Category)) Annotate(immediate, 2, line, &statement, notes[1]);
  }
  // The comment column moves right by 8 or 16 with object code shown.
  size_t column = static_cast<size_t>(std::max(settings_.commentsStart, 0));
  if (options_.objectCode == ObjectCode::Display) column += 8;
  if (options_.objectCode == ObjectCode::WithSpace) column += 16;
  if (statement.size() < column) statement.append(column - statement.size(), ' ');
  if (!variable.empty() || !notes[0].text.empty() || !notes[1].text.empty()) {
    statement += "; ";
    if (!variable.empty()) statement.append(variable).append(1, ' ');
    for (const Annotation& n : notes)
      if (!n.text.empty()) statement.append(n.text).append(1, ' ');
  }
  // The export named by the target, or else by the immediate, is added at the end.
  uint64_t named = target ? target : immediate;
  if (named && IsExport(named))
    if (std::string exported = ExportName(named); !exported.empty()) statement += "; EXP: " + exported;
  // The cut comes before the came-from notes, which CutLineText bounds on their own.
  if (statement.size() > kAnnotationMax) statement.resize(kAnnotationMax);
  CutLineText(statement);

  // Came-from notes: the sources of the branches that reach this line.
  if (options_.includeRemarks && built.passiveTarget && !options_.hideOffsets) {
    // A draw walking the sorted list passes the line's sources; otherwise they are looked up.
    const std::span<const JumpPair> sources = state && state->cameFrom ? *state->cameFrom : JumpsTo(line.address);
    // Sources are added while the text fits; each shows its address and its distance forward or
    // back.
    for (auto j = sources.begin(); j != sources.end() && statement.size() <= kLineTextMax; ++j) {
      const uint64_t src = j->source;
      statement += j == sources.begin() ? "; <==" : ", ";
      AppendAddressText(src, statement);
      if (src > line.address) formats_.AppendForward(statement, src - line.address);
      else formats_.AppendBackward(statement, line.address - src);
    }
    CutLineText(statement);
  }
}

std::string Disassembly::LineText(size_t i) const {
  std::string text;
  if (i < lines_.size()) AppendLineText(lines_[i], text, nullptr);
  return text;
}

// Lines on the traced path begin with " + ".
void Disassembly::AppendDisplayText(const ListingLine& l, std::string& out, bool withRemark,
                                    const DrawState* state) const {
  if (l.onPath) out += " + ";
  AppendLineText(l, out, state);
  if (withRemark) AppendRemark(l, out);
}

void Disassembly::AppendRemark(const ListingLine& l, std::string& out) const {
  if (remarks_ && l.instructionLine)
    if (const std::string* r = remarks_->Find(l.address)) out.append("; REM:").append(*r);
}

// Gives the line's own targets first (flag 1), then each source that reaches it (flag 0); Colours
// picks its highlight by the flag.
template <class Fn>
void Disassembly::ForEachBranchTarget(size_t i, Fn&& fn) const {
  if (i >= lines_.size()) return;
  const ListingLine& l = lines_[i];
  for (uint32_t k = 0; k < l.targetCount; ++k) fn(targetPool_[l.firstTarget + k]);
  if (!l.passiveTarget) return;
  for (const JumpPair& j : JumpsTo(l.address)) fn(BranchTarget{j.source, 0});
}

// Needs jumps_ sorted by target, as Build leaves it.
std::span<const JumpPair> Disassembly::JumpsTo(uint64_t address) const {
  auto [from, to] = std::equal_range(jumps_.begin(), jumps_.end(), JumpPair{0, address},
                                     [](const JumpPair& a, const JumpPair& b) { return a.target < b.target; });
  return {from, to};
}

std::vector<BranchTarget> Disassembly::BranchTargets(size_t i) const {
  std::vector<BranchTarget> all;
  ForEachBranchTarget(i, [&](const BranchTarget& t) { all.push_back(t); });
  return all;
}

// --- Annotations ---

std::string Disassembly::MatchedText(uint64_t value, const std::string& statement) const {
  // The forms the decoder may have written the number in, the most specific first:
  // styled with the listing's digit count and with its own, then plain the same two ways.
  using common::NumberFormats;
  // Sixteen digits for values above 32 bits, else eight.
  const unsigned width = value > UINT32_MAX ? 16 : 8;
  char styledFixed[NumberFormats::kStyledMax], styledMinimal[NumberFormats::kStyledMax];
  char plainFixed[16], plainMinimal[16], dumpbin[18];
  std::string_view forms[6];
  size_t count = 0;
  const size_t minimal = NumberFormats::WriteHexDigits(plainMinimal, value, 0);
  // Example: 0xFF in dumpbin mode is first looked for as "0FFh", then "0FF".
  if (settings_.dumpbinMode && plainMinimal[0] >= 'A' && plainMinimal[0] <= 'F') {
    // DUMPBIN writes a leading 0 before a first digit that is a letter.
    dumpbin[0] = '0';
    std::memcpy(dumpbin + 1, plainMinimal, minimal);
    dumpbin[minimal + 1] = 'h';
    forms[count++] = std::string_view(dumpbin, minimal + 2);
    forms[count++] = std::string_view(dumpbin, minimal + 1);
  }
  forms[count++] = std::string_view(styledFixed, formats_.WriteStyled(styledFixed, value, width));
  forms[count++] = std::string_view(styledMinimal, formats_.WriteStyled(styledMinimal, value, 0));
  forms[count++] = std::string_view(plainFixed, NumberFormats::WriteHexDigits(plainFixed, value, width));
  forms[count++] = std::string_view(plainMinimal, minimal);
  // The search starts after the address, so the address column can never match.
  size_t operands = statement.find(": ");
  operands = operands == std::string::npos ? 0 : operands + 2;
  for (size_t k = 0; k < count; ++k)
    if (statement.find(forms[k], operands) != std::string::npos) return std::string(forms[k]);
  return {};
}

// Text for the data at va: a UTF-16 or ASCII string, or up to four raw bytes. Without wantText it
// only tests, setting a code reference's category when it applies.
std::string Disassembly::StringText(uint64_t va, bool nameIsString, ListingLine& line, std::string* quoted,
                                    bool wantText) const {
  const pe::SectionHeader* s = SectionOf(va);
  if (!s || !Maps(va)) return {};
  image::ByteView view = source_.ImageView();
  uint64_t off = *OffsetOfRva(va - imageBase_);
  const uint8_t* p = view.Base() + off;
  const uint64_t left = view.Size() - off;
  auto at = [&](uint64_t i) -> int { return i < left ? p[i] : -1; };
  // UTF-16: two printable characters, each followed by a zero byte.
  const bool unicode = left >= 4 && Printable(p[0]) && p[1] == 0 && Printable(p[2]) && p[3] == 0;
  int c0 = at(0), c1 = at(1);
  // ASCII: the first byte is printable or a control, the second printable or a tab.
  const bool ascii = c0 >= 0 && c1 >= 0 && (Printable(static_cast<uint8_t>(c0)) || TextControl(static_cast<uint8_t>(c0))) &&
                     (Printable(static_cast<uint8_t>(c1)) || c1 == '\t');
  // A string needs no category, so a test ends here.
  if (!wantText && (unicode || ascii)) return {};
  // A named string shows without the section prefix.
  const std::string prefix = nameIsString || !wantText ? std::string() : SectionName(s) + ":";
  std::string text;
  if (unicode) {
    for (uint64_t i = 0; i + 1 < left && text.size() < kLineTextMax; i += 2) {
      uint16_t c = static_cast<uint16_t>(p[i] | p[i + 1] << 8);
      if (c == 0) break;
      // Non-ASCII units show as '?', controls as '|'; the first zero unit ends the text.
      text += c < 128 ? (TextControl(static_cast<uint8_t>(c)) ? '|' : static_cast<char>(c)) : '?';
    }
    if (quoted) *quoted = "\"" + text + "\"";
    return prefix + text;
  }
  if (ascii) {
    for (uint64_t i = 0; i < left && text.size() < kLineTextMax; ++i) {
      if (TextControl(p[i])) text += '|';
      else if (Printable(p[i])) text += static_cast<char>(p[i]);
      else break;
    }
    if (quoted) *quoted = "\"" + text + "\"";
    return prefix + text;
  }
  // Raw bytes, at most four, not past the section's end.
  uint64_t sectionEnd = uint64_t{s->VirtualAddress} + SectionSpan(*s);
  uint64_t inSection = sectionEnd - (va - imageBase_);
  uint64_t count = std::min<uint64_t>({4, inSection, left});
  if (count == 0) return {};
  const bool code = (s->Characteristics & kScnCntCode) != 0;
  bool allZero = true;
  for (uint64_t i = 0; i < count; ++i) {
    if (p[i]) allZero = false;
    if (wantText) text += (i ? " " : "") + formats_.Hex2(p[i]);
  }
  // All-zero bytes outside code say nothing.
  if (!code && allZero) return {};
  // Data that lies in a code section makes the line a code reference, so it joins the jump list.
  if (code) line.category = LineCodeReference;
  return wantText ? SectionName(s) + ":" + text : std::string();
}

// Returns the name's index in referenced_, creating it with its first referrer.
size_t Disassembly::AddReferenced(const std::string& name, uint64_t referrer) {
  auto [it, added] = referencedIndex_.try_emplace(name, referenced_.size());
  if (added) {
    referenced_.emplace_back().name = name;
    referenced_.back().referrers.push_back(referrer);
  } else {
    AddReferrer(it->second, referrer);
  }
  return it->second;
}

// A referrer equal to the last one is not added twice: both operands of one statement may refer to
// the same name.
void Disassembly::AddReferrer(size_t index, uint64_t referrer) {
  ReferencedSymbol& r = referenced_[index];
  if (r.referrers.empty() || r.referrers.back() != referrer) r.referrers.push_back(referrer);
}

// Only the range of the slots: the exact lookup comes after.
bool Disassembly::MayBeImportSlot(uint64_t va) const { return va >= importLow_ && va <= importHigh_; }

// Annotates value as operand 1 (target) or 2 (immediate). With statement the text is drawn into
// out; without it only the facts for the build are filled. The steps run in order, and most return
// at the first that applies.
void Disassembly::Annotate(uint64_t value, int operand, ListingLine& line, std::string* statement,
                           Annotation& out) const {
  // The operand text shows the value as the bytes hold it, so MatchedText looks for value, while
  // the lookups use v.
  const uint64_t v = rebaseDelta_ && IsRelocatedValue(value) ? value + rebaseDelta_ : value;
  const bool draw = statement != nullptr;
  const bool embed = options_.embedSymbols;
  // The operand text that shows the value, found when a name may replace or equal it.
  std::string matchedText;
  bool matchedFound = false;
  // The operand text is searched once, and only when drawing.
  auto matchedOf = [&]() -> const std::string& {
    if (draw && !matchedFound) matchedText = MatchedText(value, *statement), matchedFound = true;
    return matchedText;
  };
  // Replaces the first place after ": " where the operand text shows the value.
  auto replace = [&](const std::string& with) {
    const std::string& matched = matchedOf();
    if (matched.empty()) return;
    size_t operands = statement->find(": ");
    operands = operands == std::string::npos ? 0 : operands + 2;
    size_t at = statement->find(matched, operands);
    if (at != std::string::npos) statement->replace(at, matched.size(), with);
  };
  const uint64_t s = line.address;
  const uint32_t category = line.instructionCategory;

  // 1. Error codes.
  if (!source_.Is64Bit && v >= kErrorCodeFloor && v <= UINT32_MAX && errors_) {
    if (const tools::ErrorCode* row = errors_->Find(static_cast<uint32_t>(v))) {
      // A build keeps nothing from an error code.
      if (!draw) return;
      // With embedding, the name replaces the number and the note keeps the number.
      if (embed && !matchedOf().empty()) {
        out.text = "ERR:" + matchedOf();
        replace(row->name);
      } else {
        out.text = "ERR:" + row->name;
      }
      return;
    }
  }
  // 2. Import address table slots.
  if ((v >= imageBase_ || source_.Is64Bit) && MayBeImportSlot(v)) {
    const image::TIATListItem* module = nullptr;
    if (const image::TIATItem* item = image::FindImportItem(source_, v, &module)) {
      // The build keeps the import's name for the API items.
      if (!draw) {
        out.api = &image::ImportItemName(*item);
        return;
      }
      std::string name = module->ModuleName + "!" + image::ImportItemName(*item);
      if (embed && !matchedOf().empty()) {
        out.text = matchedOf();
        replace(name);
      } else {
        out.text = "EXT:" + name;
      }
      return;
    }
  }
  // A direct branch to an address with no name, the most common case, shows its offset
  // alone (what the steps below come to for it).
  if (draw && operand == 1 && (category == CategoryConditionalJump || category == CategoryJump) &&
      line.category == LineJump && !(services_.symbolAt && !settings_.suppressSymbols) && !IsExport(v)) {
    out.direct = v;
    if (!options_.hideOffsets) {
      if (v > s) formats_.AppendForward(out.text, v - s);
      else formats_.AppendBackward(out.text, s - v);
    }
    return;
  }
  // A build that only writes its text needs no more than the category a string test
  // may give a reference line (a reference into code joins the jump list).
  if (!draw && packing_) {
    if (line.category == LineReference) StringText(v, false, line, nullptr, false);
    return;
  }
  std::string name, annotation, jumpNote, stringText, offsetText, lead;
  // a. Jump tables: the entries are recorded by the build; the drawn text lists
  // them with their offsets for as long as the annotation has room.
  if (category == CategoryIndirectJump) {
    out.table = v;
    if (draw && !options_.hideOffsets) {
      image::ByteView view = source_.ImageView();
      auto bounded = tableLimits_.find(v);
      uint32_t left = bounded == tableLimits_.end() ? UINT32_MAX : bounded->second;
      for (uint64_t slot = v; left-- && Maps(slot) && offsetText.size() < kAnnotationMax; slot += 4) {
        uint32_t entry;
        if (!view.Read(*OffsetOfRva(slot - imageBase_), entry) || !IsCodeAddress(entry)) break;
        if (!offsetText.empty()) offsetText += " ,";
        // Each entry as "address (offset)", the offset forward or back from the jump.
        offsetText += AddressText(entry) + (entry > s ? formats_.Forward(entry - s) : formats_.Backward(s - entry));
      }
    }
  }
  // b. Direct branches.
  if ((operand == 1 && (category == CategoryConditionalJump || category == CategoryJump)) || category == CategoryLoop) {
    if (draw && !options_.hideOffsets) lead = (v > s ? formats_.Forward(v - s) : formats_.Backward(s - v)) + " ";
    out.direct = v;
  }
  // c. Calls to thunks.
  if ((category == CategoryCall || category == CategoryIndirectCall) && Maps(v)) {
    image::ByteView view = source_.ImageView();
    uint64_t off = *OffsetOfRva(v - imageBase_);
    Local().probe.DecodeBytes(view.Base() + off, view.Size() - off, v, 3, 0, source_.Is64Bit ? OptLongMode : 0);
    const DecodedInstruction& j = Local().probe.Record();
    if (j.Status == DecodeStatusOk && (j.Category == CategoryJump || j.Category == CategoryIndirectJump) && j.Target) {
      std::optional<SymbolMatch> sym;
      if (services_.symbolAt && !settings_.suppressSymbols) sym = services_.symbolAt(j.Target);
      if (sym) {
        jumpNote = "JMP " + sym->name;
      } else if (MayBeImportSlot(j.Target)) {
        if (auto slot = image::LookupImportSlot(source_, j.Target)) {
          name = slot->module + "!" + slot->name;
          annotation = "EXT:" + name;
        }
      }
    }
  }
  // d. Names for jumps, calls and references.
  bool nameIsString = false;
  // Names come from the symbol service first, then the symbol records (never for jumps), then the
  // exports.
  if (name.empty() && (line.category == LineJump || line.category == LineCall || line.category == LineReference)) {
    std::optional<SymbolMatch> sym;
    if (services_.symbolAt && !settings_.suppressSymbols) sym = services_.symbolAt(v);
    if (!sym) {
      std::optional<std::string> record;
      if (line.category != LineJump && services_.symbolRecordAt) record = services_.symbolRecordAt(v);
      if (record && !record->empty()) {
        name = *record;
        annotation = "SYM:" + name;
      } else if (!draw) {
        // The build only notes the export; its name is made when first met.
        if (IsExport(v)) out.referencedExport = v;
      } else {
        name = ExportName(v);
      }
    } else {
      const bool branch = line.category == LineJump || line.category == LineCall;
      // Branches need an exact start; references may lie up to kDisplacementLimit bytes past the
      // symbol.
      if (sym->displacement == 0 || (!branch && sym->displacement <= kDisplacementLimit)) {
        name = sym->name;
        annotation = "SYM:" + name;
        // A symbol named as the value's hex adds nothing to the line.
        if (name == formats_.Hex(v)) annotation.clear();
      }
    }
    if (!name.empty()) out.referenced = name;
    nameIsString = name == "`string'";
  }
  // A name equal to the operand text would only repeat it.
  if (!name.empty() && name == matchedOf()) name.clear(), annotation.clear();
  // With embedding, the name (for a call with a thunk note, that note) replaces the number, and
  // the note keeps the number.
  if (embed && !name.empty() && !matchedOf().empty()) {
    annotation = matchedOf();
    replace(line.category == LineCall && !jumpNote.empty() ? jumpNote : name);
  }
  // e. Strings.
  if (line.category == LineReference) {
    std::string quoted;
    // Only reference lines are tested for strings; the test may also mark a code reference.
    stringText = StringText(v, nameIsString, line, draw && embed ? &quoted : nullptr, draw);
    if (embed && !quoted.empty() && name.empty() && !matchedOf().empty()) {
      annotation = matchedOf();
      replace(quoted);
    }
  }
  // The build stops here; the rest makes text.
  if (!draw) return;
  std::string text = annotation;
  auto append = [&](const char* sep, const std::string& part) {
    if (part.empty()) return;
    text += (text.empty() ? "" : sep) + part;
  };
  // The parts follow in order: annotation, thunk note, string, table offsets, each with its
  // separator.
  if (!options_.hideOffsets) append(" ; ", jumpNote);
  if (!nameIsString) append("; ", stringText);
  if (!options_.hideOffsets) append("; ", offsetText);
  // A branch's offset comes first; trailing blanks are removed.
  out.text = lead + text;
  while (!out.text.empty() && out.text.back() == ' ') out.text.pop_back();
}

// --- Post-passes ---

// Marks the lines that branches of the listing reach; their notes ("; <==" and the
// sources) are drawn from the sorted jump list.
void Disassembly::AddCameFromNotes() {
  SortJumps(jumps_);
  // Packed lines find theirs as they are drawn.
  if (jumps_.empty() || packing_) return;
  // Targets outside the list's range are rejected without a walk.
  const uint64_t low = jumps_.front().target, high = jumps_.back().target;
  // The lines rise in address, so one walk of the sorted list finds every target.
  size_t j = 0;
  auto reached = [&](uint64_t address) {
    // The walk moves forward only, since the lines rise in address.
    if (address < low || address > high) return false;
    while (j < jumps_.size() && jumps_[j].target < address) ++j;
    return j < jumps_.size() && jumps_[j].target == address;
  };
  for (ListingLine& line : lines_)
    if (line.length && reached(line.address)) line.passiveTarget = true;
}

// Turns each line's predecessor record into the index of that record's line.
void Disassembly::LinkPredecessors() {
  if (!linkedRecords_) return;
  for (ListingLine& line : lines_)
    if (line.predecessorRecord) line.predecessor = FindLine(line.predecessorRecord->address);
}

// --- Lines ---

int Disassembly::FindLine(uint64_t address) const {
  // While the window clears, no line is found.
  if (clearing_) return -1;
  auto it = std::lower_bound(lines_.begin(), lines_.end(), address, [](const ListingLine& l, uint64_t a) {
    return l.address < a;  // remark lines (address 0) sort before all
  });
  // Remark lines break the order; fall back to a scan when the search missed.
  if (it != lines_.end() && it->address == address && it->instructionLine) return static_cast<int>(it - lines_.begin());
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].instructionLine && lines_[i].address == address) return static_cast<int>(i);
  return -1;
}

// The last statement line below address when none is at it; -1 before the first statement.
int Disassembly::FindNearestLine(uint64_t address) const {
  int exact = FindLine(address);
  if (exact >= 0) return exact;
  int previous = -1;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (!lines_[i].instructionLine) continue;
    if (lines_[i].address > address) return previous;
    previous = static_cast<int>(i);
  }
  return -1;
}

// A start of -1 or less searches from the first line.
int Disassembly::FindNextCategory(int from, uint32_t instructionCategory) const {
  for (size_t i = std::max(from, -1) + 1; i < lines_.size(); ++i)
    if (lines_[i].instructionLine && lines_[i].instructionCategory == instructionCategory) return static_cast<int>(i);
  return -1;
}

// The special states come first: clearing, busy, foreign machine, then an unbuilt single line.
std::string Disassembly::DisplayText(size_t i) const {
  if (clearing_) return " ";
  if (busy_ && lines_.size() == 1) return "***Processing***";
  if (!foreignMachine_.empty()) return i == 0 ? foreignMachine_ : std::string();
  if (lines_.size() == 1 && !built_)
    return "***Unable to disassemble the invalid address: " + AddressText(requested_) + "***";
  if (i >= lines_.size()) return {};
  std::string text;
  AppendDisplayText(lines_[i], text);
  return text;
}

// A text at or over kDrawCut is cut with " (more)" appended.
std::string Disassembly::DrawText(size_t i) const {
  std::string text = DisplayText(i);
  if (text.size() >= kDrawCut) text = text.substr(0, kDrawCut - 1) + " (more)";
  return text;
}

// Any index outside the lines clears the current line but keeps the selection.
void Disassembly::ClickLine(int index) {
  current_ = index >= 0 && static_cast<size_t>(index) < lines_.size() ? index : -1;
  if (current_ >= 0) selected_ = current_;
  message_.clear();
  if (current_ >= 0 && lines_[current_].instructionLine) {
    const ListingLine& l = lines_[current_];
    // Decoded again in mode 6 only for the record's description, which becomes the message.
    Local().probe.DecodeBytes(l.bytes, l.length, l.address, 6, 0, source_.Is64Bit ? OptLongMode : 0);
    if (Local().probe.Record().Description) message_ = Local().probe.Record().Description;
  }
}

// Picks the foreground by category and the background by the highlights, the first that applies
// winning.
LineColours Disassembly::Colours(size_t i) const {
  LineColours c;
  if (i >= lines_.size()) return c;
  const ListingLine& l = lines_[i];
  if (l.instructionLine) {
    switch (l.instructionCategory) {
      case CategoryReturn: c.foreground = settings_.returnColor; break;
      case CategoryCall:
      case CategoryIndirectCall: c.foreground = settings_.callColor; break;
      case CategoryConditionalJump:
      case CategoryLoop:
      case CategoryIndirectJump:
      case CategoryJump: c.foreground = settings_.jumpColor; break;
      case CategoryCompare:
      case CategoryTest: c.foreground = settings_.testColor; break;
      default: c.foreground = settings_.codeColor;
    }
  }
  // The register set's low and high halves are tested separately.
  const uint64_t low = l.implicitRegisters & 0xFFFFFFFF, high = l.implicitRegisters >> 32;
  uint64_t highBit = 0;
  if (source_.Is64Bit) {
    // In 64-bit code each selected 32-bit register tag also selects the high-half bit paired with
    // it.
    static const std::pair<uint32_t, uint32_t> kHigh[] = {{RegEax, 0x40},  {RegEcx, 0x80},  {RegEdx, 0x100},
                                                          {RegEbx, 0x200}, {RegEsp, 0x400}, {RegEbp, 0x800},
                                                          {RegEsi, 0x1000}, {RegEdi, 0x2000}};
    for (auto [tag, bit] : kHigh)
      if (registerHighlight_ & tag) highBit |= bit;
  }
  // Register and variable highlights come first.
  if ((registerHighlight_ && ((low & registerHighlight_) || (high & highBit))) ||
      (variableHighlight_ && (low & variableHighlight_)))
    c.background = settings_.registerColor;
  else if ((registerHighlight_ & RegEsp) && l.instructionCategory >= CategoryPush && l.instructionCategory <= CategoryPopAll && l.instructionLine)
    c.background = settings_.registerColor;
  else if (options_.highlightJump && current_ >= 0 && l.instructionLine) {
    // Lines the current line branches to, or that branch to it, are lit next.
    ForEachBranchTarget(static_cast<size_t>(current_), [&](const BranchTarget& t) {
      if (!c.background && t.address == l.address)
        c.background = t.flag ? settings_.jumpTargetHiliteColor : settings_.jumpHiliteColor;
    });
  }
  // Then lines some branch reaches, when that is asked for.
  if (!c.background && l.passiveTarget && options_.highlightPassiveTargets) c.background = settings_.jumpTargetHiliteColor;
  // Last, addresses the window highlighted itself.
  if (!c.background && l.instructionLine && std::find(highlighted_.begin(), highlighted_.end(), l.address) != highlighted_.end())
    c.background = settings_.registerColor;
  return c;
}

// Draws the statements at a direct branch's target, at most jumpTargetDelay of them, stopping
// after a jump or return.
std::string Disassembly::TargetPopup(size_t i) {
  if (!options_.jumpTargetPopups || i >= lines_.size()) return {};
  const ListingLine& l = lines_[i];
  const uint32_t cat = l.instructionCategory;
  // Branches that name a register have no fixed target to show.
  if (!l.instructionLine || !IsBranchCategory(cat) || l.registerOperands) return {};
  if (cat != CategoryCall && cat != CategoryConditionalJump && cat != CategoryLoop && cat != CategoryJump) return {};
  std::string text = "Target:";
  // The line's target, or else the first entry of its pool range.
  uint64_t at = l.target ? l.target : 0;
  if (!at && l.targetCount) at = targetPool_[l.firstTarget].address;
  bool zero = false;
  for (int n = 0; at && Maps(at); ++n) {
    if (n >= settings_.jumpTargetDelay) {
      text += "\n...more...";
      break;
    }
    Local().render.Decode(source_, at - imageBase_, at, 1, DecodeHexStyle(), DecodeOptions(zero));
    const DecodedInstruction& r = Local().render.Record();
    if (r.Status != DecodeStatusOk && r.Status != DecodeStatusInvalid) break;
    text += "\n" + LineAddressText(at) + Local().render.Mnemonic() + " " + Local().render.Operands();
    // The zero-flag state carries from statement to statement as in the build.
    if (r.Category == CategoryAdd || r.Category == CategorySubtract || r.Category == CategoryTest || r.Category == CategoryLogical) zero = true;
    else if (r.Category == CategoryCompare) zero = false;
    if (r.Category == CategoryJump || r.Category == CategoryIndirectJump || r.Category == CategoryReturn) break;
    at += r.Length ? r.Length : 1;
  }
  return text;
}

// The status bar texts by panel number; unknown panels are empty.
std::string Disassembly::PanelText(int panel) const {
  switch (panel) {
    case 1: return pinned_ ? "PINNED" : "";
    case 2:
      if (options_.analyze && !sectionListing_) return options_.extendedAnalyze ? "EXT.ANALYZE" : "ANALYZE";
      return MaximumMode() ? "MAX" : "LINEAR";
    case 4: {
      if (lines_.empty()) return {};
      int line = (current_ >= 0 ? current_ : selected_) + 1;
      std::string text = "Line " + Decimal(line) + " of " + Decimal(static_cast<int64_t>(lines_.size()));
      if (options_.analyze && !sectionListing_ && built_) text += " (" + Decimal(statementCount_) + " Inst.)";
      return text;
    }
    case 5: return message_;
    default: return {};
  }
}

// --- Commands ---

std::string Disassembly::CopyLine(size_t i) const {
  std::string text;
  if (i < lines_.size()) AppendCopyText(lines_[i], text, nullptr, "; ");
  return text;
}

// The window's thread waits while the lines are drawn: the remark list, shared with
// other windows, does not change meanwhile.
std::string Disassembly::CopyText(const std::vector<int>& rows) const {
  // The caption heads the copy; lines end in CR LF.
  std::string text = caption_ + "\r\n";
  auto add = [&](const ListingLine& l, std::string& out, const DrawState& state) {
    AppendCopyText(l, out, &state, "; ");
    out += "\r\n";
  };
  // No rows chosen copies every line.
  if (rows.empty()) {
    DrawLines(text, add);
  } else {
    const DrawState state = NewDrawState();
    for (int r : rows)
      if (r >= 0 && static_cast<size_t>(r) < lines_.size()) add(lines_[static_cast<size_t>(r)], text, state);
  }
  return text;
}

// Saved lines put the remark after ";" and end in LF.
std::string Disassembly::SaveText() const {
  std::string text;
  DrawLines(text, [&](const ListingLine& l, std::string& out, const DrawState& state) {
    AppendCopyText(l, out, &state, ";");
    out += '\n';
  });
  return text;
}

// --- The find index ---

void Disassembly::StopIndexer() {
  // Nothing to stop when no thread runs; the flag is cleared again after the join for the next
  // indexer.
  if (!indexer_.joinable()) return;
  stopIndexer_.store(true, std::memory_order_relaxed);
  indexer_.join();
  stopIndexer_.store(false, std::memory_order_relaxed);
}

// A changed listing makes every signature stale.
void Disassembly::InvalidateFindIndex() {
  StopIndexer();
  findIndex_.Reset(0);
}

// The index is reset only when its block count no longer fits the lines.
void Disassembly::SizeFindIndex() {
  if (findIndex_.Blocks() != (lines_.size() + FindIndex::kBlockLines - 1) / FindIndex::kBlockLines)
    findIndex_.Reset(lines_.size());
}

// Starts the background signature pass, unless one is still running or nothing needs it.
void Disassembly::IndexInBackground() {
  if (indexer_.joinable()) {
    // A running indexer is left alone; a finished one is joined so another can start.
    if (!indexerDone_.load(std::memory_order_acquire)) return;
    indexer_.join();
  }
  // Small listings are searched faster than a thread starts; symbol lookups serve one thread.
  if (clearing_ || busy_ || !built_ || lines_.size() < 16 * FindIndex::kBlockLines) return;
  if (services_.symbolAt || services_.symbolRecordAt || std::thread::hardware_concurrency() < 2) return;
  SizeFindIndex();
  // Every block already has a signature.
  if (findIndex_.Complete()) return;
  indexerDone_.store(false, std::memory_order_relaxed);
  indexer_ = std::thread([this] { IndexBlocks(); });
}

// Signs every block without a signature; the stop flag is checked at each line, and the done flag
// is set on every way out.
void Disassembly::IndexBlocks() {
  try {
    std::string line;
    for (size_t b = 0; b < findIndex_.Blocks(); ++b) {
      if (findIndex_.Ready(b)) continue;
      FindIndex::Signature signature;
      const size_t to = std::min(lines_.size(), (b + 1) * FindIndex::kBlockLines);
      for (size_t i = b * FindIndex::kBlockLines; i < to; ++i) {
        if (stopIndexer_.load(std::memory_order_relaxed)) {
          indexerDone_.store(true, std::memory_order_release);
          return;
        }
        line.clear();
        AppendDisplayText(lines_[i], line, false);
        signature.Add(line);
        // Statement addresses also go into the signature.
        if (lines_[i].instructionLine) signature.AddAddress(lines_[i].address);
      }
      findIndex_.Store(b, signature);
    }
  } catch (...) {
    // Out of memory: Find draws the blocks that have no signature.
  }
  indexerDone_.store(true, std::memory_order_release);
}

// The signature leaves user remarks out, so a block whose address range holds a remark must still
// be searched.
bool Disassembly::RemarkInside(const FindIndex::Signature& block) const {
  if (!remarks_ || block.Low() > block.High()) return false;
  auto it = remarks_->Items().lower_bound(block.Low());
  return it != remarks_->Items().end() && it->first <= block.High();
}

namespace {
// Letters, digits and '_' make words for the whole-word test.
bool WordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

void LowerInPlace(std::string& s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

// needle is already lowered when the case does not count; hay is lowered here.
bool Contains(std::string& hay, const std::string& needle, bool matchCase, bool wholeWord) {
  // Every place the needle occurs is tried until one has no word character on either side.
  if (!matchCase) LowerInPlace(hay);
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) {
    if (!wholeWord) return true;
    bool before = at == 0 || !WordChar(hay[at - 1]);
    // The end of the line counts as a boundary.
    bool after = at + needle.size() >= hay.size() || !WordChar(hay[at + needle.size()]);
    if (before && after) return true;
  }
  return false;
}

// A run of lines to search: [from, to) inside one index block.
struct SearchRun {
  size_t from, to, block;
  bool whole;  // the run is the whole block and the block has no signature yet
};
}  // namespace

// Searches from findPosition_ for text in the drawn lines with their remarks; selects and returns
// the first hit, or -1.
int Disassembly::Find(const std::string& text, bool matchCase, bool wholeWord) {
  StopIndexer();
  findText_ = text;
  findMatchCase_ = matchCase;
  findWholeWord_ = wholeWord;
  searched_ = true;
  cancelled_ = false;
  std::string needle = text;
  if (!matchCase) LowerInPlace(needle);
  SizeFindIndex();
  const FindIndex::Probe probe(text);
  // A repeated find resumes after the last hit.
  const size_t begin = static_cast<size_t>(std::max(findPosition_, 0));
  // Blocks of lines are drawn and searched on two threads, but only where the find
  // index cannot rule the text out; a block searched to its end leaves its signature
  // behind. Between blocks the progress window moves and a cancel is heard.
  const bool parallel = !services_.symbolAt && !services_.symbolRecordAt && std::thread::hardware_concurrency() > 1;
  // The search goes in blocks of kDrawBlock lines, each a step of the progress bar.
  const size_t blocks = lines_.size() > begin ? (lines_.size() - begin + kDrawBlock - 1) / kDrawBlock : 0;
  const bool progress = progress_ && blocks > 1;
  if (progress) {
    progress_->ShowProgress(static_cast<int>(std::min<size_t>(blocks, INT32_MAX)));
    progress_->SetProgressText("Searching for \"" + text + "\"");
  }
  // Searches the runs [a, b) in order; the first hit, or -1.
  auto search = [&](const std::vector<SearchRun>& runs, size_t a, size_t b) {
    std::string line;
    for (size_t r = a; r < b; ++r) {
      const SearchRun& run = runs[r];
      FindIndex::Signature signature;
      for (size_t i = run.from; i < run.to; ++i) {
        // The signature leaves the remark out, as the background work does; the remark
        // is searched all the same.
        line.clear();
        AppendDisplayText(lines_[i], line, false);
        if (run.whole) {
          signature.Add(line);
          if (lines_[i].instructionLine) signature.AddAddress(lines_[i].address);
        }
        AppendRemark(lines_[i], line);
        if (Contains(line, needle, matchCase, wholeWord)) return static_cast<int>(i);
      }
      if (run.whole) findIndex_.Store(run.block, signature);
    }
    return -1;
  };
  int hit = -1;
  std::vector<SearchRun> runs;
  for (size_t block = 0; block < blocks && hit < 0; ++block) {
    if (progress) {
      if (progress_->CancelRequested()) {
        cancelled_ = true;
        // A cancel keeps the position of the block it stopped at, so the next find resumes there.
        findPosition_ = static_cast<int>(begin + block * kDrawBlock);
        progress_->HideProgress();
        message_ = "Find cancelled.";
        return -1;
      }
      progress_->SetProgress(static_cast<int>(std::min<size_t>(block, INT32_MAX)));
    }
    const size_t from = begin + block * kDrawBlock, to = std::min(lines_.size(), from + kDrawBlock);
    runs.clear();
    size_t lineCount = 0;
    // Each draw block is cut at index-block edges; an index block whose signature rules the text
    // out and holds no remark is skipped.
    for (size_t at = from; at < to;) {
      const size_t b = FindIndex::BlockOf(at);
      const size_t blockFrom = b * FindIndex::kBlockLines;
      const size_t end = std::min({to, blockFrom + FindIndex::kBlockLines, lines_.size()});
      const bool ready = findIndex_.Ready(b);
      if (!ready || findIndex_.At(b).MayContain(probe) || RemarkInside(findIndex_.At(b))) {
        // Only a run that covers a whole unsigned index block can leave a signature behind.
        const bool whole = !ready && at == blockFrom && end == std::min(lines_.size(), blockFrom + FindIndex::kBlockLines);
        runs.push_back({at, end, b, whole});
        lineCount += end - at;
      }
      at = end;
    }
    // Small work, or a single run, is searched on this thread.
    if (!parallel || lineCount < 2048 || runs.size() < 2) {
      hit = search(runs, 0, runs.size());
      continue;
    }
    const size_t mid = runs.size() / 2;
    int second = -1;
    std::exception_ptr failed;
    std::thread worker([&] {
      try {
        second = search(runs, mid, runs.size());
      } catch (...) {
        failed = std::current_exception();
      }
    });
    int first = -1;
    try {
      first = search(runs, 0, mid);
    } catch (...) {
      worker.join();
      throw;
    }
    worker.join();
    if (failed) std::rethrow_exception(failed);
    // The first half's hit wins: it comes earlier in the lines.
    hit = first >= 0 ? first : second;
  }
  if (progress) progress_->HideProgress();
  if (hit >= 0) {
    Select(hit);
    findPosition_ = hit + 1;
    message_.clear();
    return hit;
  }
  // Not found: the next find starts from the top.
  findPosition_ = 0;
  message_ = "The text \"" + text + "\" was not found.";
  return -1;
}

// Clamps the index into the lines and scrolls it five lines below the top.
int Disassembly::Select(int index) {
  if (lines_.empty()) return -1;
  index = std::clamp(index, 0, static_cast<int>(lines_.size()) - 1);
  selected_ = index;
  current_ = index;
  top_ = index < 6 ? 0 : index - 5;
  return index;
}

// The newest item goes to the front; its label is the symbol starting at the start, or the
// address.
void Disassembly::PushHistory() {
  TGoToItem item;
  std::optional<SymbolMatch> sym;
  if (services_.symbolAt && !settings_.suppressSymbols) sym = services_.symbolAt(start_);
  item.label = sym && sym->displacement == 0 ? sym->name : AddressText(start_);
  item.address = start_;
  item.frameContext = frameContext_;
  item.variableHighlight = variableHighlight_;
  item.registerHighlight = registerHighlight_;
  item.topIndex = top_;
  item.selectedIndex = selected_;
  item.analyze = options_.analyze;
  item.highlightedAddresses = highlighted_;
  history_.insert(history_.begin(), std::move(item));
}

std::string Disassembly::BackCaption() const { return history_.empty() ? std::string() : "Back to " + history_.front().label; }

// The selected line's target when it maps, else its address, else the start.
uint64_t Disassembly::GoToPreset() const {
  if (selected_ < 0 || static_cast<size_t>(selected_) >= lines_.size()) return start_;
  const ListingLine& l = lines_[selected_];
  return l.target && Maps(l.target) ? l.target : l.address ? l.address : start_;
}

// Goes to target: a selection when it is listed, a rebuild from it, or a result asking for a dump
// or a new listing.
CommandResult Disassembly::Navigate(uint64_t target) {
  StopIndexer();
  // A reference line pointing at a non-code target opens a dump; otherwise an unmapped address is
  // refused and a mapped one offers the dump.
  if (!IsCodeAddress(target)) {
    if (selected_ >= 0 && static_cast<size_t>(selected_) < lines_.size() && lines_[selected_].category == LineReference &&
        lines_[selected_].target == target)
      return {CommandResult::OpenDump, target, {}};
    if (!Maps(target)) {
      message_ = "Address " + AddressText(target) + " is unavailable!";
      return {CommandResult::Unavailable, target, message_};
    }
    return {CommandResult::AskDumpInstead, target,
            "The requested address - " + AddressText(target) + " - is not in a code section.\nTry to display as data?"};
  }
  // The traced path no longer applies after a move.
  for (ListingLine& l : lines_) l.onPath = false;
  pathTo_ = -1;
  int index = FindLine(target);
  if (index >= 0) {
    PushHistory();
    Select(index);
    return {CommandResult::Selected, target, {}};
  }
  // A pinned window keeps its listing and asks for a new one.
  if (pinned_) return {CommandResult::OpenListing, target, {}};
  PushHistory();
  start_ = target;
  frameContext_ = 0;
  registerHighlight_ = 0;
  highlighted_.clear();
  Build();
  Select(std::max(FindLine(target), 0));
  // After a move the caption names the new start, by symbol when one starts there.
  if (start_ != requested_) {
    std::optional<SymbolMatch> sym;
    if (services_.symbolAt && !settings_.suppressSymbols) sym = services_.symbolAt(start_);
    caption_ = sym && sym->displacement == 0 ? "Disassembly of " + sym->name + " (" + AddressText(start_) + ")"
                                             : "Disassembly of " + AddressText(start_);
  }
  return {CommandResult::Rebuilt, target, {}};
}

// Returns to a history item, dropping it and every newer one; the listing is built again only when
// the item's address is not among its lines.
CommandResult Disassembly::GoToHistory(size_t index) {
  StopIndexer();
  if (index >= history_.size()) return {};
  TGoToItem item = history_[index];
  history_.erase(history_.begin(), history_.begin() + static_cast<long>(index) + 1);
  for (ListingLine& l : lines_) l.onPath = false;
  pathTo_ = -1;
  if (pinned_) return {CommandResult::OpenListing, item.address, {}};
  start_ = item.address;
  frameContext_ = item.frameContext;
  registerHighlight_ = item.registerHighlight;
  variableHighlight_ = item.variableHighlight;
  CommandResult result{CommandResult::Selected, item.address, {}};
  if (FindLine(item.address) < 0) {
    Build();
    result.kind = CommandResult::Rebuilt;
  }
  highlighted_ = item.highlightedAddresses;
  selected_ = std::clamp(item.selectedIndex, 0, std::max(0, static_cast<int>(lines_.size()) - 1));
  current_ = selected_;
  top_ = item.topIndex;
  // Back at the opening start the original title returns.
  caption_ = start_ == requested_ ? title_ : caption_;
  return result;
}

CommandResult Disassembly::Back() { return GoToHistory(0); }

// Moves the start by delta bytes and lists linearly from there.
CommandResult Disassembly::Adjust(int64_t delta) {
  StopIndexer();
  const uint64_t next = start_ + static_cast<uint64_t>(delta);
  // A delta below zero must not pass address 0; the new start must map and lie in a section.
  if ((delta < 0 && start_ < static_cast<uint64_t>(-delta)) || !Maps(next) || !SectionOf(next)) {
    message_ = "Outside of address range.";
    return {CommandResult::Refused, start_, message_};
  }
  const int top = top_;
  options_.analyze = options_.extendedAnalyze = false;
  start_ = next;
  Build();
  top_ = std::min(top, std::max(0, static_cast<int>(lines_.size()) - 1));
  return {CommandResult::Rebuilt, next, {}};
}

void Disassembly::TogglePin() { pinned_ = !pinned_; }

// A negative count asks for the largest listing; analysis is switched off.
void Disassembly::Refresh(int32_t count) {
  StopIndexer();
  requestedCount_ = count < 0 ? kMaxStatements : count;
  options_.analyze = options_.extendedAnalyze = false;
  const int top = top_;
  Build();
  if (top < static_cast<int>(lines_.size())) top_ = top;
}

// Rebuilds and keeps the selection and scroll within the new line count.
void Disassembly::RebuildKeeping() {
  const int selected = selected_, top = top_;
  Build();
  const int last = std::max(0, static_cast<int>(lines_.size()) - 1);
  selected_ = std::min(selected, last);
  top_ = std::min(top, last);
}

// Embedding names needs remarks; without them it is switched off.
void Disassembly::ApplyOptions(const ListingOptions& options) {
  StopIndexer();
  options_ = options;
  if (!options_.includeRemarks) options_.embedSymbols = false;
  RebuildKeeping();
}

// The two highlights exclude each other.
void Disassembly::SetRegisterHighlight(uint32_t tag) {
  registerHighlight_ = tag;
  variableHighlight_ = 0;
}

// One remark per statement address, and only while remarks are shown.
bool Disassembly::CanAddRemark(int index) const {
  if (!remarks_ || !options_.includeRemarks || index < 0 || static_cast<size_t>(index) >= lines_.size()) return false;
  const ListingLine& l = lines_[index];
  return l.instructionLine && !remarks_->Find(l.address);
}

std::string Disassembly::RemarkPrompt(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= lines_.size()) return {};
  return "Enter remark at " + AddressText(lines_[index].address) + ":";
}

bool Disassembly::AddRemark(int index, const std::string& text) {
  if (!CanAddRemark(index) || text.empty()) return false;
  remarkText_ = text.substr(0, kRemarkMaxLength);
  return remarks_->Add(lines_[index].address, text);
}

std::string Disassembly::RemoveRemarkQuestion(int index) const {
  if (!remarks_ || index < 0 || static_cast<size_t>(index) >= lines_.size()) return {};
  const std::string* r = remarks_->Find(lines_[index].address);
  return r ? "Do you wish to delete this remark?  " + *r : std::string();
}

// remarkText_ keeps the removed text.
bool Disassembly::RemoveRemark(int index) {
  if (!remarks_ || index < 0 || static_cast<size_t>(index) >= lines_.size()) return false;
  const std::string* r = remarks_->Find(lines_[index].address);
  if (!r) return false;
  remarkText_ = *r;
  return remarks_->Remove(lines_[index].address);
}

// The sources of the branches that reach the line, empty for a line no branch reaches.
std::vector<uint64_t> Disassembly::DisassembleFromSources(int index) const {
  std::vector<uint64_t> sources;
  if (index < 0 || static_cast<size_t>(index) >= lines_.size() || !lines_[index].passiveTarget) return sources;
  for (const JumpPair& j : JumpsTo(lines_[index].address)) sources.push_back(j.source);
  return sources;
}

// Offered for lines with a target: the symbol starting there names it, or the address.
std::optional<std::string> Disassembly::GoToDataCaption(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= lines_.size()) return std::nullopt;
  const ListingLine& l = lines_[index];
  if (!l.target || !(l.category == LineJump || l.category == LineCall || l.category == LineReference || l.category == LineCodeReference))
    return std::nullopt;
  std::optional<SymbolMatch> sym;
  if (services_.symbolAt && !settings_.suppressSymbols) sym = services_.symbolAt(l.target);
  if (sym && sym->displacement == 0) return "Dump " + sym->name + " (" + AddressText(l.target) + ")";
  return "Dump " + AddressText(l.target);
}

// Only where the data caption applies and the target is code.
std::optional<std::string> Disassembly::GoToCodeCaption(int index) const {
  if (!GoToDataCaption(index)) return std::nullopt;
  const ListingLine& l = lines_[index];
  if (!IsCodeAddress(l.target)) return std::nullopt;
  std::optional<SymbolMatch> sym;
  if (services_.symbolAt && !settings_.suppressSymbols) sym = services_.symbolAt(l.target);
  if (sym && sym->displacement == 0) return "Disassemble " + sym->name + " (" + AddressText(l.target) + ")";
  return "Disassemble " + AddressText(l.target);
}

// Decoded again with text for the mnemonic and its description.
std::optional<Disassembly::InstructionHelp> Disassembly::InstructionOfLine(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= lines_.size() || !lines_[index].instructionLine) return std::nullopt;
  const ListingLine& l = lines_[index];
  Disassembler& probe = Local().probe;
  probe.DecodeBytes(l.bytes, l.length, l.address, 1, 0, source_.Is64Bit ? OptLongMode : 0);
  if (probe.Record().Status != DecodeStatusOk) return std::nullopt;
  InstructionHelp help;
  help.mnemonic = probe.Mnemonic();
  if (probe.Record().Description) help.description = probe.Record().Description;
  return help;
}

std::optional<image::ImportSlot> Disassembly::ImportOfLine(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= lines_.size() || !lines_[index].target) return std::nullopt;
  return image::LookupImportSlot(source_, lines_[index].target);
}

std::optional<std::string> Disassembly::LaunchCaption(int index) const {
  auto slot = ImportOfLine(index);
  if (!slot) return std::nullopt;
  return "&TarvexPro " + slot->module + "!" + slot->name;
}

// A name of digits only is an ordinal and goes in parentheses: "12" gives "(12)"; an empty name
// stays as it is.
std::vector<std::string> Disassembly::LaunchArguments(const std::string& shortPath, const image::ImportSlot& slot) {
  bool ordinal = !slot.name.empty() && std::all_of(slot.name.begin(), slot.name.end(), [](char c) { return c >= '0' && c <= '9'; });
  return {shortPath, "0", "0", "0", "0", ordinal ? "(" + slot.name + ")" : slot.name};
}

// Only calls react: a code target navigates, an import launches, anything else does nothing.
Disassembly::DoubleClick Disassembly::DoubleClickAction(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= lines_.size()) return DoubleClick::None;
  const ListingLine& l = lines_[index];
  if (l.instructionCategory != CategoryCall && l.instructionCategory != CategoryIndirectCall) return DoubleClick::None;
  if (IsCodeAddress(l.target)) return DoubleClick::Navigate;
  return ImportOfLine(index) ? DoubleClick::Launch : DoubleClick::None;
}

}  // namespace tarvex::analysis
