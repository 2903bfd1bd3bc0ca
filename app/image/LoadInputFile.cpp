// LoadInputFile: from a path to a tree.
#include <filesystem>

#include "common/Corvane.h"
#include "image/ImageTree.h"
#include "image/PeRead.h"
#include "platform/MappedFile.h"

namespace tarvex::image {

namespace {

constexpr const char* kTitle = "Tarvex Professional";

// Gives the absolute, normalized form of the path for the caption. On error the path is returned
// as given.
std::string LongPath(const std::string& path) {
  std::error_code ec;
  auto full = std::filesystem::absolute(path, ec);
  return ec ? path : full.lexically_normal().string();
}

std::string FileNameOnly(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// Declares a process copy to the image helper library as readable. An empty copy is not declared.
void DeclareReadable(const std::vector<uint8_t>& bytes) {
  static const auto declare = CorvaneFn<CvDeclareReadableRangeFn>(CvOrdDeclareReadableRange);
  if (!bytes.empty()) declare(bytes.data(), bytes.size());
}

}  // namespace

// Dispatches to the builder for each kind. NotOpened and FileImageOnly build nothing here and
// return false.
bool ImageTree::BuildTreeForKind(LoadKind kind) {
  switch (kind) {
    case LoadKind::PeImage: return BuildImageTree(nullptr);
    case LoadKind::SeparateDebug: return BuildSeparateDebugTree(nullptr);
    case LoadKind::TypeLibrary: return BuildTypeLibraryNode(source_.FileView()) != nullptr;
    case LoadKind::Archive: return BuildArchiveTree(source_.FileView());
    case LoadKind::ObjectFile: return BuildObjectTree(source_.FileView());
    case LoadKind::DosHeaderOnly: return BuildDosHeaderNode(source_.ImageView()) != nullptr;
    default: return false;
  }
}

// Builds the PE or DI tree; when building throws, once more over a fresh mapping.
bool ImageTree::BuildPeOrDebugTree(LoadKind kind, bool& retried) {
  retried = false;
  try {
    return BuildTreeForKind(kind);
  } catch (const std::exception&) {
    // Only std::exception is caught. The failed tree and mapping are then discarded and the image
    // is mapped anew for one more attempt.
    status_.HideProgress();
  }
  retried = true;
  tree_.Clear();
  links_ = {};
  CloseInputFile(source_);
  source_.SectionMapped = true;
  if (!OpenMappedFile(source_)) return false;
  source_.Image = source_.file.view;
  source_.ImageSize = source_.file.size;
  source_.Is64Bit = IsPe32Plus(source_.ImageView());
  // A separate debug file keeps load address 0, and an image uses the header's ImageBase rather
  // than a session address.
  source_.LoadAddress = kind == LoadKind::SeparateDebug ? 0 : GetImageBase(source_.ImageView());
  // This second attempt is not inside the try, so a second throw reaches the caller.
  return BuildTreeForKind(kind);
}

// Finds the node a debugger launch names: a node with exactly that text, or an export or import
// function offering disassembly whose text starts with the text followed by " (". It returns null
// when there is no match or the text is empty.
TreeNode* ImageTree::FindListingNode(const std::string& text) {
  if (text.empty()) return nullptr;
  // The import launch names a function; exports are filled on first expansion.
  std::vector<TreeNode*> lazy;
  // Unfilled export nodes are gathered first and filled afterwards, so their functions exist
  // before the search walk.
  for (TreeNode* t = tree_.First(); t; t = t->Next())
    if (t->Data.NodeType == NodeExports && IsLazyUnfilled(t)) lazy.push_back(t);
  for (TreeNode* t : lazy) InitializeLazyNode(t);
  const std::string named = text + " (";
  for (TreeNode* t = tree_.First(); t; t = t->Next()) {
    const bool function = t->Data.NodeType == NodeExportFunction || t->Data.NodeType == NodeImportFunction;
    // The first match in tree order wins.
    if (t->Text() == text || (function && t->Data.OffersDisassembly() && t->Text().rfind(named, 0) == 0)) return t;
  }
  return nullptr;
}

bool ImageTree::RunDebuggerAction(const DebuggerRequest& debugger, LoadResult& result) {
  int n = debugger.parameterCount;
  // Counts 6 and 7 build the tree from the mapped file: 7 disassembles the given address, and 6
  // selects the named node and expands its parent.
  if (n == 6 || n == 7) {
    source_.LoadAddress = GetImageBase(source_.ImageView());
    if (!BuildImageTree(nullptr)) return false;
    if (n == 7) {
      result.disassembleAddress = debugger.address;
      return true;
    }
    TreeNode* node = FindListingNode(debugger.nodeText);
    if (!node) return false;
    if (node->Parent()) node->Parent()->Expanded = true;
    tree_.Select(node);
    result.disassembleNode = node;
    return true;
  }
  // Counts 4 and 5 read the image out of the process instead; any other count fails.
  if (n != 4 && n != 5) return false;
  source_.LoadAddress = debugger.loadAddress;
  if (!ext_.readProcessMemory) return false;
  std::vector<uint8_t> copy = ext_.readProcessMemory(debugger.processId, debugger.imageAddress, debugger.imageSize);
  // A short or empty read fails rather than building from a partial image.
  if (copy.size() != debugger.imageSize || copy.empty()) return false;
  source_.processCopy = std::move(copy);
  // The copy is declared readable before Image points at it and the tree is built.
  DeclareReadable(source_.processCopy);
  source_.Image = source_.processCopy.data();
  source_.ImageSize = source_.processCopy.size();
  return BuildImageTree(nullptr);
}

// A short tree must not pass for a whole one: say when the file could not be read,
// or when an image ends before its sections do, and whether that cost the imports.
std::string ImageTree::ShortfallText() const {
  // With no mapped view, the text gives the file name and the mapping's error text, or a generic
  // reason when that text is empty.
  if (!source_.View()) {
    const std::string& why = source_.file.error;
    return FileNameOnly(source_.FileName) + " cannot be opened: " + (why.empty() ? "it cannot be mapped" : why) + ".";
  }
  // Only PE images are checked; other kinds get no text.
  if (kind_ != LoadKind::PeImage) return {};
  ByteView image = source_.ImageView();
  auto h = platform::ReadPeHeaders(image);
  if (!h) return {};
  const common::NumberFormats& f = settings_.formats;
  bool tableCut = false;
  uint64_t rawEnd = 0;
  for (uint32_t i = 0; i < h->numberOfSections; ++i) {
    const pe::SectionHeader* s = platform::SectionOf(image, *h, i);
    if (!s) {
      tableCut = true;
      break;
    }
    // The loader reads no more raw data than the section's virtual size.
    uint64_t raw = s->SizeOfRawData;
    // Example: PointerToRawData 0x400, SizeOfRawData 0x1000 and VirtualSize 0x800 give an end of
    // 0xC00.
    if (s->VirtualSize != 0 && s->VirtualSize < raw) raw = s->VirtualSize;
    const uint64_t end = uint64_t{s->PointerToRawData} + raw;
    // rawEnd is the largest end of any section that has raw data.
    if (raw != 0 && end > rawEnd) rawEnd = end;
  }
  // Only a directory the header counts (NumberOfRvaAndSizes) can have been lost.
  const pe::DataDirectory* imports = platform::DataDirectoryOf(image, *h, pe::kDirImport);
  bool importsLost = imports && imports->VirtualAddress != 0 && imports->Size != 0;
  // Imports count as lost only when the directory is set and no Imports node was built.
  for (TreeNode* t = tree_.First(); t && importsLost; t = t->Next())
    if (t->Data.NodeType == NodeImports) importsLost = false;
  std::string text;
  // A cut section table is reported instead of the size comparison, since the later sections
  // cannot be read.
  if (tableCut) text = "Truncated image: the file ends inside its section table.";
  else if (rawEnd > image.Size())
    text = "Truncated image: the file ends at " + f.Hex8(image.Size()) + ", its sections at " + f.Hex8(rawEnd) + ".";
  if (importsLost) {
    if (!text.empty()) text += " ";
    text += "The imports at RVA " + f.Hex8(imports->VirtualAddress) + " are not in the file.";
  }
  return text;
}

// Loads FileName and builds its tree. A debugger launch first tries the mapped PE through
// RunDebuggerAction; otherwise, or when that fails, the kind is decided and built, with a retry
// and then the extension rules for images whose tree fails. It returns with opened false, touching
// nothing, when the file does not exist.
LoadResult ImageTree::LoadInputFile(bool fromDebugger, bool fromSession, const DebuggerRequest& debugger) {
  LoadResult result;
  if (!platform::FileExists(source_.FileName)) return result;
  result.opened = true;
  // A session load keeps the LoadAddress it stored. Other loads pass 0, so the header's ImageBase
  // is used.
  uint64_t sessionLoadAddress = fromSession ? source_.LoadAddress : 0;
  tree_.BeginUpdate();
  kind_ = LoadKind::NotOpened;

  bool built = false;
  if (fromDebugger) {
    tree_.Clear();
    links_ = {};
    CloseInputFile(source_);
    source_.SectionMapped = true;
    // The debugger path needs a PE image; anything else goes to the ordinary path below.
    if (OpenMappedFile(source_) && IsPeImage(source_.FileView())) {
      source_.Image = source_.file.view;
      source_.ImageSize = source_.file.size;
      source_.Is64Bit = IsPe32Plus(source_.ImageView());
      source_.LoadAddress = GetImageBase(source_.ImageView());
      if (ext_.loadModule) ext_.loadModule(*this);
      result.caption = FileNameOnly(source_.FileName) + " - " + kTitle;
      built = RunDebuggerAction(debugger, result);
      if (built) {
        kind_ = LoadKind::PeImage;
        result.kind = kind_;
      } else {
        // A failed debugger action unloads the module again before the ordinary path rebuilds from
        // scratch.
        if (ext_.unloadModule) ext_.unloadModule(*this);
        source_.SymbolsLoaded = false;
      }
    }
  }

  if (!built) {
    tree_.Clear();
    links_ = {};
    // The cached lazy fills and the last search hit refer to the old tree.
    filled_.clear();
    lastHit_ = nullptr;
    result.caption = LongPath(source_.FileName) + " - " + kTitle;
    LoadKind kind = DecideLoadKind(source_, sessionLoadAddress);
    if (kind == LoadKind::PeImage || kind == LoadKind::SeparateDebug) {
      if (kind == LoadKind::PeImage && ext_.loadModule) ext_.loadModule(*this);
      bool retried = false;
      built = BuildPeOrDebugTree(kind, retried);
      // After a retry the caption holds only the file name.
      if (retried) result.caption = FileNameOnly(source_.FileName) + " - " + kTitle;
      if (built) kind_ = kind;
      if (!built) {
        // Step 7: the file falls back to the extension rules.
        tree_.Clear();
        links_ = {};
        CloseInputFile(source_);
        // The file is mapped anew for the extension rules. A file that cannot be mapped ends as
        // NotOpened.
        if (OpenMappedFile(source_)) kind = DecideFallbackKind(source_);
        else kind = LoadKind::NotOpened;
      }
    }
    if (!built && kind != LoadKind::NotOpened) {
      if (kind != LoadKind::PeImage) result.caption = FileNameOnly(source_.FileName) + " - " + kTitle;
      built = BuildTreeForKind(kind);
      // kind_ is set even when this build fails.
      kind_ = kind;
    }
    // When nothing was built, the result still reports the kind that was decided.
    result.kind = kind_ == LoadKind::NotOpened ? kind : kind_;
  }
  result.treeBuilt = built;

  // Step 9.
  if (source_.View()) BuildFileImageNode(source_.FileView());
  // The file-image node is added after the other trees for any mapped file, and rawFile is set
  // when it is the only node.
  result.rawFile = tree_.Count() == 1 && tree_.First()->Data.NodeType == NodeFileImage;
  // Initial actions run only for an ordinary load. Debugger and session loads select the first
  // node if nothing is selected.
  if (!fromDebugger && !fromSession) result.initialActions = RunInitialActions();
  else if (!tree_.Selected()) tree_.Select(tree_.First());
  // This also ensures a selection after the initial actions have run.
  if (!tree_.Selected()) tree_.Select(tree_.First());
  tree_.EndUpdate();
  // The shortfall text is computed after the update ends and is shown only when it is non-empty.
  result.statusText = ShortfallText();
  if (!result.statusText.empty()) status_.SetStatusText(result.statusText);
  return result;
}

}  // namespace tarvex::image
