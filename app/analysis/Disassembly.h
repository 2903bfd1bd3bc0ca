// The disassembly listing (TDisassemblyForm's model): the start address chosen from a
// tree node or an address, the linear build of ListingLines with their annotations,
// the drawn texts and colours, and the window's commands. The form binds menus and
// keys to the commands here; the CLI prints the lines.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <optional>
#include <string>
#include <span>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "analysis/CodeMap.h"
#include "analysis/Disassembler.h"
#include "analysis/FindIndex.h"
#include "analysis/FlowTrace.h"
#include "analysis/ImportDataRanges.h"
#include "analysis/ListingLine.h"
#include "analysis/RemarkList.h"
#include "analysis/Variables.h"
#include "common/Settings.h"
#include "image/InputSource.h"
#include "image/NodeTree.h"
#include "image/StatusSink.h"
#include "tools/ErrorTable.h"

namespace tarvex::analysis {

constexpr const char* kFormName = "DisassemblyForm";
constexpr int32_t kMaxStatements = 2147483647;
constexpr int32_t kDefaultStatements = 150;
constexpr size_t kDrawCut = 250;

// A debug symbol found for an address: its name and the address's distance from it.
struct SymbolMatch {
  std::string name;
  uint64_t displacement = 0;
};

// A frame-data record (DIA frame data or the symbol file's).
struct FrameData {
  uint32_t parameterBytes = 0;
  uint32_t localBytes = 0;
  uint32_t prologueLength = 0;
  uint32_t functionSize = 0;
  uint32_t maxStack = 0;
  uint32_t frameType = 0;  // 0 FPO, 1 TRAP, 2 TSS, 3 NONFPO
  bool cppExceptions = false;
  bool systemExceptions = false;
};

// Source lines covering an address: "%s - Line %d" or "... to %d", and the text lines.
struct SourceLines {
  std::string file;
  int firstLine = 0;
  int lastLine = 0;
  std::vector<std::string> text;
};

// Where the listing asks the subsystems that come with the debug symbols. Every hook
// may be empty; an empty hook finds nothing.
struct ListingServices {
  // The debug symbol at or below va, with its displacement.
  std::function<std::optional<SymbolMatch>(uint64_t va)> symbolAt;
  // The symbol record containing va as [module + "."] + name (loads symbols when needed).
  std::function<std::optional<std::string>(uint64_t va)> symbolRecordAt;
  std::function<std::optional<SourceLines>(uint64_t va)> sourceLinesAt;
  std::function<std::optional<FrameData>(uint32_t rva)> frameDataAt;
  // True when rva belongs to a managed method (the IL listing opens instead).
  std::function<bool(uint32_t rva)> isManagedMethod;
  // The parameters (kind argument, offset from the frame) and locals of the routine
  // starting at va, with their names, types and sizes.
  std::function<std::vector<ReferencedSymbol>(uint64_t va)> frameVariablesAt;
};

enum class ObjectCode { None = 0, Display = 1, WithSpace = 2 };
enum class SourceDisplay { None = 0, FilesAndLines = 1, All = 2 };

// The window's check marks, initialised from the settings when it opens.
struct ListingOptions {
  ObjectCode objectCode = ObjectCode::None;
  bool noiseBytes = false;
  bool upperCase = false;
  bool embedSymbols = false;
  bool includeRemarks = true;
  bool jumpTargetPopups = false;
  bool highlightJump = false;
  bool highlightPassiveTargets = false;
  bool hideOffsets = false;
  SourceDisplay sourceDisplay = SourceDisplay::None;
  bool analyze = false;
  bool extendedAnalyze = false;
  bool forceVariables = false;
  VariableFilter variables;
  VariableSort variableSort = VariableSort::Name;

  static ListingOptions FromSettings(const common::Settings& s);
};

struct TAPIItem {
  uint64_t address = 0;
  std::string name;
};

struct TGoToItem {
  std::string label;
  uint64_t address = 0;
  uint64_t frameContext = 0;
  uint32_t variableHighlight = 0;
  uint32_t registerHighlight = 0;
  int32_t topIndex = 0;
  int32_t selectedIndex = 0;
  bool analyze = false;
  std::vector<uint64_t> highlightedAddresses;
};

// A colour of the settings, or the window's own (text or background) colour.
struct LineColours {
  std::optional<uint32_t> foreground;
  std::optional<uint32_t> background;
};

// What the window must do after a command: nothing more, open something elsewhere,
// or ask the user.
struct CommandResult {
  enum Kind { None, Rebuilt, Selected, OpenListing, OpenDump, AskDumpInstead, Unavailable, Refused };
  Kind kind = None;
  uint64_t address = 0;
  std::string message;  // status text or question
};

// Register highlight tags of the "&Highlight Register" items.
enum RegisterTag : uint32_t {
  RegEax = 1, RegEbx = 2, RegEcx = 4, RegEdx = 8, RegEdi = 0x10, RegEsi = 0x20, RegEbp = 0x40, RegEsp = 0x80,
  RegR8 = 0x100, RegR15 = 0x8000, RegEbpPositive = 0x10000, RegEbpNegative = 0x20000, RegFs = 0x10000000,
};

class Disassembly {
 public:
  Disassembly(image::InputSource& source, const common::Settings& settings, const tools::ErrorTable* errors,
              RemarkList* remarks, ListingServices services = {});
  ~Disassembly();
  Disassembly(const Disassembly&) = delete;
  Disassembly& operator=(const Disassembly&) = delete;

  // --- Opening ---
  // For the selected tree node (null: no selection). False with Failure() set when the
  // window must close. fileName is the file's name without its path.
  bool OpenNode(const image::TreeNode* node);
  // For an address, with an optional title.
  bool OpenAddress(uint64_t address, const std::string& title = {});
  // "Internal logic error (DisassemblyForm) - " + reason.
  const std::string& Failure() const { return failure_; }

  // --- Building ---
  void Build();
  bool Built() const { return built_; }
  bool Busy() const { return busy_; }
  // Long work (the build, Find) reports its progress here and stops, keeping what it
  // has, when the sink asks for a cancel.
  void SetProgressSink(image::StatusSink* sink) { progress_ = sink; }
  // True when the last build or Find was cancelled.
  bool Cancelled() const { return cancelled_; }
  // True when the last build produced no statements (the window offers a dump).
  bool NothingDisassembled() const { return nothingDisassembled_; }
  // Set by a build on an image whose machine is not x86 or x64, or at ARM64EC native code
  // of a hybrid x64 image: the one line that says so.
  const std::string& ForeignMachine() const { return foreignMachine_; }
  std::string CannotDisassembleQuestion() const;

  // --- Lines ---
  size_t LineCount() const { return lines_.size(); }
  const ListingLine& Line(size_t i) const { return lines_[i]; }
  const LineList& Lines() const { return lines_; }
  // The full text of line i: a remark's text, or the instruction drawn from its record
  // with its annotations and came-from notes (at most 255 characters).
  std::string LineText(size_t i) const;
  // A branch line's own targets (flag 1) followed by the sources that reach the line
  // (flag 0, with "Include Re&marks").
  std::vector<BranchTarget> BranchTargets(size_t i) const;
  // The text of row i as drawn, before the list's 250-character cut.
  std::string DisplayText(size_t i) const;
  // The same cut to 249 characters and " (more)" when it reaches 250.
  std::string DrawText(size_t i) const;
  // Builds the listing and hands its drawn lines, each ended by a line feed, to write
  // in large pieces, without keeping a record per line: the command line's listing.
  // The lines are drawn on the machine's threads; the text equals DisplayText's.
  void BuildAndWrite(const std::function<void(std::string_view)>& write);
  LineColours Colours(size_t i) const;
  std::string TargetPopup(size_t i);
  int FindLine(uint64_t address) const;
  int FindNearestLine(uint64_t address) const;
  int FindNextCategory(int from, uint32_t instructionCategory) const;
  bool AddRemarkLine(const std::string& text, const FlowRecord* predecessor = nullptr);
  void Clear() { clearing_ = true; }

  // --- State ---
  const std::string& Caption() const { return caption_; }
  const std::string& Title() const { return title_; }
  const std::string& ItemName() const { return itemName_; }
  uint64_t StartAddress() const { return start_; }
  uint64_t RequestedAddress() const { return requested_; }
  uint64_t ImageBase() const { return imageBase_; }
  int32_t StatementCount() const { return statementCount_; }
  bool MaximumMode() const { return requestedCount_ == kMaxStatements; }
  // The number of statements the next build produces at most.
  int32_t RequestedCount() const { return requestedCount_; }
  void SetRequestedCount(int32_t count) { requestedCount_ = count; }
  bool SectionListing() const { return sectionListing_; }
  // Whether the build follows the flow (a whole section is listed linearly whatever
  // the check marks say), and whether it follows calls too.
  bool Analyzing() const { return options_.analyze && !sectionListing_; }
  bool ExtendedInEffect() const { return Analyzing() && options_.extendedAnalyze; }
  bool FrameRoutine() const { return frameRoutine_; }
  bool Pinned() const { return pinned_; }
  bool Is64() const { return source_.Is64Bit; }
  const image::InputSource& Source() const { return source_; }
  const JumpPairs& JumpList() const { return jumps_; }
  const std::vector<TAPIItem>& ApiItems() const { return apiItems_; }
  const std::vector<ReferencedSymbol>& ReferencedSymbols() const { return referenced_; }
  const std::vector<TGoToItem>& History() const { return history_; }
  ListingOptions& Options() { return options_; }
  const ListingOptions& Options() const { return options_; }
  int SelectedIndex() const { return selected_; }
  int TopIndex() const { return top_; }
  void SetSelected(int index) { selected_ = index; }
  void SetTop(int index) { top_ = index; }
  // The current line (the one last clicked) drives jump highlighting.
  void ClickLine(int index);
  // Status panels 0 to 5.
  std::string PanelText(int panel) const;
  void SetMessage(std::string text) { message_ = std::move(text); }
  // The address in the listing's address format (16 digits for PE32+).
  std::string AddressText(uint64_t address) const;

  // The blocks of an analyze-mode listing: runs of statements in address order, each
  // ended by a return, a conditional jump, a jump through memory or a jump.
  struct Block {
    uint64_t first = 0, last = 0;
    uint8_t lastCategory = 0;
  };
  const std::vector<Block>& Blocks() const { return blocks_; }

  // --- Variables ---
  // The renames every listing shares (the main window's); none when null.
  void SetVariableRenames(VariableRenames* renames) { renames_ = renames; }
  // The routine whose variables the lines name: the start, or a thunk's target.
  uint64_t RoutineStart() const { return routineStart_; }
  // The rows of the local-variable panel; empty when it shows nothing.
  std::vector<VariableRow> VariableRows() const;
  // The frame slot of a panel row, for "&Rename Variable..."; false for symbols.
  bool RenameVariable(const VariableRow& row, const std::string& name);
  // "&Highlight Variable": the lines that reference the row's name are highlighted.
  void HighlightVariable(const VariableRow& row);
  // "Copy &Local Variables": the panel's rows, tab-separated, CR LF after each.
  std::string CopyVariables() const;

  // --- Commands ---
  // "Display Shortest Execution Path": marks the lines that lead from the start to
  // line index (not the line itself), or clears the marks; true when now shown.
  bool ToggleShortestPath(int index);
  bool ShortestPathShown() const { return pathTo_ >= 0; }
  // "Display Shortest Execution Path" or "... to " + the address.
  std::string ShortestPathCaption() const;
  // The lines of the path to line index, first to last, ending with that line.
  std::vector<int> PathTo(int index) const;
  // "Locate &Starting Address" and "Locate Return Instructions": the line selected,
  // -1 when none.
  int LocateStartingAddress();
  int LocateReturn(int from);
  // Copy All Instructions / Copy Selected: caption, CR LF, each line (+ "; " remark) CR LF.
  std::string CopyText(const std::vector<int>& rows = {}) const;
  // One line as it is copied and printed: its text, and "; " + the remark of its address.
  std::string CopyLine(size_t i) const;
  // Save to File: the text written to the file.
  std::string SaveText() const;
  // Find / Find Again from the find position; the hit is selected, -1 when not found.
  int Find(const std::string& text, bool matchCase, bool wholeWord);
  // Draws a large listing once more on a thread of its own and keeps what Find needs
  // to skip the blocks that cannot hold a text. Returns at once; any call that changes
  // the listing stops it first. Not started while symbol lookups are installed (they
  // serve one thread).
  void IndexInBackground();
  // Stops that work; the settings the drawing reads may change after it returns.
  void StopBackgroundWork() { StopIndexer(); }
  bool FindAgainEnabled() const { return searched_; }
  const std::string& LastFind() const { return findText_; }
  // Navigation to an address (go to, go to code, call, disassemble from, history).
  CommandResult Navigate(uint64_t target);
  CommandResult Back();
  CommandResult GoToHistory(size_t index);
  std::string BackCaption() const;
  // The Go To preset: the selected line's target when it maps, else its address.
  uint64_t GoToPreset() const;
  int Top() { return Select(0); }
  int Bottom() { return Select(static_cast<int>(lines_.size()) - 1); }
  // Adjust by delta bytes; refused with "Outside of address range." when it does not map.
  CommandResult Adjust(int64_t delta);
  void TogglePin();
  void SetCaption(std::string caption) { caption_ = std::move(caption); }
  // Refresh with count statements (-1: the maximum).
  void Refresh(int32_t count);
  // Option toggles rebuild and keep the selected and top indexes.
  void ApplyOptions(const ListingOptions& options);
  void SetRegisterHighlight(uint32_t tag);
  uint32_t RegisterHighlight() const { return registerHighlight_; }
  // Remarks of the selected line.
  bool CanAddRemark(int index) const;
  std::string RemarkPrompt(int index) const;
  const std::string& LastRemark() const { return remarkText_; }
  bool AddRemark(int index, const std::string& text);
  std::string RemoveRemarkQuestion(int index) const;
  bool RemoveRemark(int index);
  // Popup items: "Disassemble From" sources, Go to Data and Go to Code captions.
  std::vector<uint64_t> DisassembleFromSources(int index) const;
  std::optional<std::string> GoToDataCaption(int index) const;
  std::optional<std::string> GoToCodeCaption(int index) const;
  // The import the line's target names, for "&TarvexPro dll!func".
  std::optional<image::ImportSlot> ImportOfLine(int index) const;
  // The line's instruction for the help commands: its mnemonic as the engine writes
  // it and the engine's description of it; nullopt for remark lines.
  struct InstructionHelp {
    std::string mnemonic, description;
  };
  std::optional<InstructionHelp> InstructionOfLine(int index) const;
  // The caption "&TarvexPro dll!func".
  std::optional<std::string> LaunchCaption(int index) const;
  // The arguments of the new instance: the chosen file, "0 0 0 0", the function
  // (an ordinal in parentheses).
  static std::vector<std::string> LaunchArguments(const std::string& shortPath, const image::ImportSlot& slot);
  // Double click: a call into code navigates; otherwise the import launch applies.
  enum class DoubleClick { None, Navigate, Launch };
  DoubleClick DoubleClickAction(int index) const;
  // Inside a code section and outside the data directories.
  bool IsCodeAddress(uint64_t va) const;
  bool Maps(uint64_t va) const;
  // The offset in the image of rva's byte when it holds file data.
  std::optional<uint64_t> OffsetOfRva(uint64_t rva) const;

  // The window's history: what "&Back" restores.
  struct Position {
    int top = 0, selected = 0;
  };

 private:
  struct Annotation;
  struct Scratch;
  // A line of a build that keeps no records (BuildAndWrite): what drawing needs.
  struct PackedLine {
    uint32_t value = 0;  // the rva of an instruction, the text index of a remark
    uint8_t length = 0;
    uint8_t flags = 0;
  };
  enum PackedFlag : uint8_t { PackedInstruction = 1, PackedZeroTest = 2 };
  // This thread's decoders and lookup memories (drawing runs on several threads).
  Scratch& Local() const;
  static thread_local Scratch* localScratch_;
  void PackLines();
  PackedLine Packed(const ListingLine& l) const;
  void AddLine(const ListingLine& line);
  void UnpackLines();
  ListingLine Unpacked(const PackedLine& p) const;
  ListingLine Unpacked(const PackedLine& p, Scratch& scratch) const;
  std::optional<uint64_t> OffsetOfRva(uint64_t rva, Scratch& scratch) const;
  // The offset of an rva outside the scratch's offset run, which now holds it.
  std::optional<uint64_t> NewOffsetRun(uint64_t rva, Scratch& scratch) const;
  // What drawing a run of lines fetches once: this thread's scratch and the decode
  // settings; and the came-from entries of the line being drawn.
  struct DrawState;
  // The packed lines of a build, each later piece's after those before.
  size_t PackedCount() const;
  PackedLine PackedAt(size_t i) const;
  // Draws packed lines [from, to) into out (emptied first), one per line feed.
  void DrawPacked(size_t from, size_t to, std::string& out) const;
  struct LinearMark;
  struct LinearPiece;
  struct LinearChain;
  // The linear build from address to the section's end (or the requested count); with
  // a chain, one piece of a section built in pieces.
  void BuildLinear(const platform::pe::SectionHeader& section, uint64_t address, uint64_t readable, int32_t& produced,
                   LinearChain* chain, size_t piece, bool previousSkip);
  // Builds a large section in pieces on two threads; false when it is not split.
  bool BuildLinearInPieces(const platform::pe::SectionHeader& section, uint64_t readable, int32_t& produced);
  // A piece has reached the start of piece `next`: true when it joined that piece there
  // (and stops); else next moves on when it went on through that piece.
  bool JoinNextPiece(LinearChain& chain, size_t piece, size_t& next, uint64_t address, bool previousSkip);
  // Reports the build's progress; false when the sink asked for a cancel.
  bool BuildProgress(int32_t produced, uint64_t address, uint64_t readable);
  // Line i's text as DisplayText draws it (for a built listing), appended to out.
  // Without the remark of the line's address when withRemark is false (the remark list
  // is shared with other windows and changes while the listing stands).
  void AppendDisplayText(const ListingLine& line, std::string& out, bool withRemark = true,
                         const DrawState* state = nullptr) const;
  // "; REM:" and the remark of the line's address, when it has one.
  void AppendRemark(const ListingLine& line, std::string& out) const;
  void StopIndexer();
  void InvalidateFindIndex();
  void SizeFindIndex();
  void IndexBlocks();
  // Whether the remark list holds an address inside a block's instruction addresses.
  bool RemarkInside(const FindIndex::Signature& block) const;
  // Draws lines [from, to) through draw(a, b, text) on up to two threads: the first
  // half into out[0], the second into out[1].
  template <class Draw>
  void DrawRange(size_t from, size_t to, std::string out[2], const Draw& draw) const;
  // Appends line(line, text, state) for every line of the listing to text, drawn block
  // by block on up to two threads.
  template <class LineFn>
  void DrawLines(std::string& text, const LineFn& line) const;
  DrawState NewDrawState() const;
  // A line's text as LineText has it, appended to out.
  void AppendLineText(const ListingLine& line, std::string& out, const DrawState* state) const;
  // The same and the line's remark after separator, as Copy and Save write them.
  void AppendCopyText(const ListingLine& line, std::string& out, const DrawState* state, const char* separator) const;
  bool Fail(const std::string& reason);
  bool PrepareImage();
  void SetStartFromAddress(uint64_t address);
  void LoadFrameRecords(uint32_t rva);
  void EmitFrameAnnotations();
  void EmitSeparator();
  void EmitRemark(std::string text);
  void InvalidAddressRow();
  bool IsNoise(const uint8_t* p, uint64_t available, uint64_t address);
  bool StandardFrameTest();
  bool PrologueAt(uint64_t address, int depth);
  bool BuildStatement(uint64_t& address, bool noiseCount);
  // Analyze mode: the statements the flow tracer reaches from the start, in address
  // order; false when it reaches none.
  bool BuildAnalyzed(const platform::pe::SectionHeader& startSection, int32_t& produced);
  // The noise bytes of a gap between two traced statements as remark lines; false when
  // the gap holds something else.
  bool EmitNoiseGap(uint64_t from, uint64_t to);
  // Annotates one operand value. Without a statement (building) only the facts are
  // gathered into out; with one (drawing) the text is made and the statement's
  // matched number may be replaced by a name.
  void Annotate(uint64_t value, int operand, ListingLine& line, std::string* statement, Annotation& out) const;
  std::string StringText(uint64_t va, bool nameIsString, ListingLine& line, std::string* quoted, bool wantText) const;
  // Fills line's decoded fields and base category from the record; returns the
  // operand address the statement names (the jump-table address for jmp [table+r*s]).
  uint64_t TakeRecord(ListingLine& line, const DecodedInstruction& r) const;
  void Record(uint64_t value, int operand, ListingLine& line);
  // Draws an instruction line into statement (emptied first); with the state of a run
  // of lines when the caller has one.
  void RenderStatement(const ListingLine& line, std::string& statement, const DrawState* state = nullptr) const;
  std::pair<uint32_t, uint32_t> JumpTableTargets(uint64_t table);
  template <class Fn>
  void ForEachBranchTarget(size_t i, Fn&& fn) const;
  // The jump-list entries whose target is address (the list is sorted by target once built).
  std::span<const JumpPair> JumpsTo(uint64_t address) const;
  std::string MatchedText(uint64_t value, const std::string& statement) const;
  void AddCameFromNotes();
  void LinkPredecessors();
  // The post-passes of an analysis: registers known to be zero, registers loaded from
  // an import slot.
  void AnnotateZeroRegisters();
  void AnnotateRegisterSources();
  // Applies the substitutions of the passes above to the operands of a drawn line.
  void ApplySubstitutions(uint64_t address, std::string& statement, size_t operandsAt) const;
  // Whether the line's frame-relative operand is named, and the name.
  bool NamesVariables(const ListingLine& line) const;
  struct VariableName {
    FrameOperand operand;
    std::string name;        // what the referenced-symbol list holds
    std::string annotation;  // "ARG:"/"VAR:" text after the comment column
    std::string embedded;    // what replaces the displacement with embedded symbols
  };
  std::optional<VariableName> NameVariable(std::string_view operands) const;
  void RecordVariable(const ListingLine& line);
  void LoadFrameVariables(uint64_t routine);
  void FinishSelection();
  int Select(int index);
  void PushHistory();
  void RebuildKeeping();
  uint32_t DecodeOptions(bool zeroTest) const;
  uint32_t DecodeHexStyle() const;
  std::string LineAddressText(uint64_t address) const;
  void AppendAddressText(uint64_t address, std::string& out) const;
  void AppendLineAddress(uint64_t address, std::string& out) const;
  void AppendObjectCode(const uint8_t* bytes, uint32_t length, std::string& out) const;
  // The same texts written to a buffer of kLineAddressMax / kObjectCodeMax characters
  // (a line address in the listing's own style; not the DUMPBIN one); returns the count.
  static constexpr size_t kLineAddressMax = common::NumberFormats::kStyledMax + 2;
  static constexpr size_t kObjectCodeMax = 3 * 16 + 32;
  size_t WriteLineAddress(uint64_t address, char* to) const;
  size_t WriteObjectCode(const uint8_t* bytes, uint32_t length, char* to) const;
  const platform::pe::SectionHeader* SectionOf(uint64_t va) const;
  std::string SectionName(const platform::pe::SectionHeader* s) const;
  size_t AddReferenced(const std::string& name, uint64_t referrer);
  void AddReferrer(size_t index, uint64_t referrer);
  bool MayBeImportSlot(uint64_t va) const;
  bool IsRelocatedValue(uint64_t value) const;
  std::string ExportName(uint64_t va) const;
  bool IsExport(uint64_t va) const;
  std::optional<uint64_t> TranslateRva(uint64_t rva) const;
  // The bytes from va to the end of its section that the file holds.
  uint64_t ReadableBytes(uint64_t va, const platform::pe::SectionHeader& section) const;

  image::InputSource& source_;
  const common::Settings& settings_;
  const common::NumberFormats& formats_;
  const tools::ErrorTable* errors_;
  RemarkList* remarks_;
  ListingServices services_;
  image::StatusSink* progress_ = nullptr;
  ListingOptions options_;
  Disassembler decoder_;
  Disassembler variableDecoder_;  // the text decodes of the build's own passes
  std::optional<platform::PeHeaders> headers_;

  std::string failure_, title_, caption_, itemName_, message_, remarkText_, findText_;
  uint64_t start_ = 0, requested_ = 0, imageBase_ = 0, frameContext_ = 0;
  int64_t rebaseDelta_ = 0;
  int32_t requestedCount_ = kDefaultStatements;
  int32_t statementCount_ = 0;  // produced by the last build
  bool sectionListing_ = false, pinned_ = false, busy_ = false, built_ = false, clearing_ = false, hasSource_ = false;
  bool cancelled_ = false, packing_ = false;
  std::vector<PackedLine, platform::LargeAllocator<PackedLine>> packed_;
  // A section built in pieces keeps each later piece's lines where they were built:
  // from `from` on they follow packed_ (and the segments before), their remark indexes
  // moved by `shift`; `start` is the index of the first of them in the listing.
  struct PackedSegment {
    decltype(packed_) lines;
    size_t from = 0, start = 0;
    uint32_t shift = 0;
    // The listing's line i, and the index after its last line.
    PackedLine At(size_t i) const;
    size_t End() const { return start + lines.size() - from; }
  };
  std::vector<PackedSegment> packedTails_;
  // The segment that holds line i (at or past packed_'s end).
  const PackedSegment& SegmentAt(size_t i) const;
  void ClearPackedTails();
  std::string foreignMachine_;
  bool InArm64EcNativeCode(uint64_t va) const;
  bool frameRoutine_ = false, nothingDisassembled_ = false, searched_ = false, findMatchCase_ = false,
       findWholeWord_ = false;
  LineList lines_;
  std::vector<std::string> remarkTexts_;
  std::vector<BranchTarget> targetPool_;
  // Jump tables read in this build: table address -> range of targetPool_.
  std::unordered_map<uint64_t, std::pair<uint32_t, uint32_t>> tableRanges_;
  JumpPairs jumps_;
  std::vector<TAPIItem> apiItems_;
  std::vector<ReferencedSymbol> referenced_;
  std::unordered_map<std::string, size_t> referencedIndex_;
  std::unordered_map<uint64_t, size_t> referencedExports_;  // export VA -> referenced_ index
  std::vector<uint64_t> exportVas_;    // distinct export VAs, sorted
  std::vector<uint32_t> exportItems_;  // the first export element of each
  std::vector<uint64_t> exportBits_;  // one bit per address from the first export on
  uint64_t importLow_ = UINT64_MAX, importHigh_ = 0;  // the span of the import slots
  // Where sections start and their sizes end, sorted; OffsetOfRva and SectionOf
  // remember their last answer for the run between two of them.
  std::vector<uint64_t> sectionBreaks_;
  struct OffsetRun {
    uint64_t begin = 1, end = 0, delta = 0;
  };
  struct SectionRun {
    uint64_t begin = 1, end = 0;
    const platform::pe::SectionHeader* section = nullptr;
  };
  // Names the lookups above; a thread's Scratch remembers runs of this generation only.
  uint64_t generation_ = 0;
  bool linkedRecords_ = false;
  const void* preparedImage_ = nullptr;  // the mapping and load address the lookups were made for
  uint64_t preparedBase_ = 0, preparedSize_ = 0;
  std::vector<std::string> parameterNames_;
  std::vector<TGoToItem> history_;
  std::vector<uint64_t> highlighted_;
  uint32_t registerHighlight_ = 0, variableHighlight_ = 0;
  int current_ = -1, selected_ = 0, top_ = 0, findPosition_ = -1;
  FindIndex findIndex_;
  std::thread indexer_;
  std::atomic<bool> stopIndexer_{false}, indexerDone_{false};

  VariableRenames* renames_ = nullptr;
  std::vector<Block> blocks_;
  int pathTo_ = -1;
  // Per build.
  uint64_t routineStart_ = 0;
  uint64_t traceStart_ = 0;  // where the analysis was traced from
  TableBound tableBound_;
  uint32_t tableLimit_ = 0;  // the entries of the statement's table, 0 unknown
  std::unordered_map<uint64_t, uint32_t> tableLimits_;  // table address -> entries, where a range check says
  // A later piece of a split build notes its table bounds here with their statements.
  std::vector<std::tuple<uint64_t, uint64_t, uint32_t>>* limitLog_ = nullptr;
  std::optional<X64Frame> x64Frame_;
  uint32_t functionEnd_ = 0;  // the function-table entry's end RVA
  bool frameVariablesLoaded_ = false;
  std::vector<ReferencedSymbol> frameVariables_;  // the routine's from the debug symbols
  std::vector<size_t> zeroCandidates_;              // line indexes of xor reg,reg
  struct Substitution {
    std::string from, to;
  };
  std::unordered_map<uint64_t, std::vector<Substitution>> substitutions_;
  bool zeroTest_ = false;
  int noiseCount_ = 0;
  bool framesEmitted_ = false;
  uint32_t prologueSize_ = 0;
  std::vector<std::string> frameLines_;
  std::optional<FrameData> frameData_;
  bool haveFunctionEntry_ = false;
  uint32_t functionBegin_ = 0;  // the function-table entry's begin RVA, when one holds the start
  // The last analysis: the lines' predecessor records point into it.
  std::unique_ptr<FlowAnalysis> analysis_;
  const FlowRecord* statementPredecessor_ = nullptr;
  uint32_t fpoProlog_ = 0;
  bool fpoFound_ = false;

  // Per file.
  bool importRangesBuilt_ = false;
  std::vector<RvaRange> importRanges_;
  std::vector<RvaRange> directories_;
};

}  // namespace tarvex::analysis
