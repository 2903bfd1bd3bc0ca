// The record on every node of the structure tree, and the vocabulary of its fields.
#pragma once
#include <cstdint>

namespace tarvex::image {

// Views offered on a node.
enum ViewFlag : uint8_t {
  ViewDetail = 0x01,  // also "References for" on imported functions and debug symbols
  ViewDump = 0x02,
  ViewExtract = 0x04,
  ViewStructure = 0x08,  // offered only when StructureType is non-zero
  ViewDisassembly = 0x10,
  ViewImage = 0x20,  // ODL for type libraries
  ViewText = 0x80,
};

// Code views offered on a node.
enum CodeFlag : uint8_t {
  CodeAnalyze = 0x01,
  CodeCallTree = 0x02,
  CodeChainsLinks = 0x04,
  CodeDisassembly = 0x08,  // used when ViewFlags lacks ViewDisassembly
};

// The kinds of node. The values are stored in sessions; never renumber.
enum NodeType : uint8_t {
  NodeNone = 0,
  NodeFileHeader = 1,
  NodeOptionalHeader = 2,
  NodeDataDirectory = 3,
  NodeSections = 4,  // "Sections", or "Section Headers" of a separate debug file
  NodeSection = 5,
  NodeImports = 6,
  NodeImportModule = 7,  // normal or delay-loaded
  NodeImportFunction = 8,
  NodeExports = 9,
  NodeExportFunction = 10,
  NodeResources = 11,
  NodeResourceGroup = 12,
  NodeResourceItem = 13,
  NodeDebug = 14,
  NodeDebugEntry = 15,
  NodeDebugSymbols = 16,
  NodeDebugSymbol = 17,
  NodeSeparateDebugHeader = 18,
  NodeDosHeader = 19,
  NodeTypeLib = 20,
  NodeFileImage = 21,
  NodeComInterfaces = 22,
  NodeComInterface = 23,
  NodeComMember = 24,
  NodeVbCallbacks = 25,
  NodeVbObject = 26,
  NodeVbMethod = 27,
  NodeDotNetMetaData = 30,
  NodeDotNetGroup = 31,
  NodeDotNetItem = 32,
  NodeExportsPlaceholder = 33,
  NodeDebugSymbolsPlaceholder = 34,
  NodeDotNetPlaceholder = 35,
  NodeArchiveMember = 36,  // the "Archive" root and each archive member
  NodeFirstLinkerMember = 37,
  NodeSecondLinkerMember = 38,
  // Structures of current PE files.
  NodeCodeViewRecord = 40,  // under a CodeView debug entry; NodeHelper: the record's offset in the image view
  NodeRichHeader = 41,      // NodeHelper: the file offset of "DanS"
  NodeOverlay = 42,         // NodeHelper: the file offset of the bytes after the image's last data
  NodeLoadConfigLayout = 45,  // the load configuration in its current layout, under its directory
  NodeRuntimeFunctions = 46,  // the x64 exception directory's entries
  NodeUnwindInfo = 47,        // the unwind information of every entry
  NodeCertificate = 50,  // a WIN_CERTIFICATE entry; NodeHelper is its file offset
  // COFF objects, also inside archive members; NodeHelper: the object's file offset.
  NodeCoffObject = 55,
  NodeCoffSymbolTable = 56,
  NodeDebugSymbolClass = 80,  // a class of the "Debug Symbols" class view
};

// A short name of a node type for listings and tests ("FileHeader", ...); "" when unknown.
const char* NodeTypeName(uint8_t type);

// Which structure renderer applies.
enum StructureType : uint8_t {
  StructNone = 0,
  StructFileHeader = 1,  // NT signature and file header
  StructOptionalHeader = 2,
  StructResCursor = 3,
  StructResBitmap = 4,
  StructResIcon = 5,
  StructResGroupCursor = 6,
  StructResGroupIcon = 7,
  StructResAccelerator = 8,
  StructResVersion = 9,
  StructResMenu = 10,
  StructResDialog = 11,
  StructResFontDir = 12,
  StructResFont = 13,
  StructResMessageTable = 14,
  StructResStringTable = 15,
  StructDirExport = 16,  // 16 + directory number, for directories 0 to 13
  StructDirImport = 17,
  StructDirResource = 18,
  StructDirException = 19,
  StructDirSecurity = 20,  // NodeHelper is a file offset
  StructDirBaseReloc = 21,
  StructDirDebug = 22,
  StructDirArchitecture = 23,
  StructDirGlobalPtr = 24,
  StructDirTls = 25,
  StructDirLoadConfig = 26,
  StructDirBoundImport = 27,  // NodeHelper is a file offset
  StructDirIat = 28,
  StructDirDelayImport = 29,
  StructDosHeader = 30,
  StructSectionHeader = 31,
  StructSeparateDebugHeader = 32,
  StructCoffSymbols = 35,
  StructDirComDescriptor = 36,
  StructFpo = 37,
  StructMisc = 38,
  StructOmapToSource = 39,
  StructOmapFromSource = 40,
  StructArchiveSignature = 41,
  StructFirstLinkerMember = 42,
  StructSecondLinkerMember = 43,
  StructLongMember = 44,
  StructShortMember = 45,
  StructCodeView = 50,
  StructDebugVcFeature = 51,
  StructDebugPogo = 52,
  StructDebugRepro = 53,
  StructDebugEmbeddedPdb = 54,
  StructDebugPdbChecksum = 55,
  StructDebugExDllCharacteristics = 56,
  StructRichHeader = 57,
  StructLoadConfigLayout = 60,  // NodeHelper and ItemSize as on the directory node
  StructRuntimeFunctions = 61,
  StructUnwindInfo = 62,
  StructCertificate = 70,  // NodeHelper is a file offset
  StructCoffObject = 75,       // NodeHelper and ItemSize: the object's file offset and size
  StructCoffSymbolTable = 76,  // likewise
};

// The StructureType of a data directory node (0 for directory 15 and above).
constexpr uint8_t DirectoryStructureType(int directory) {
  if (directory >= 0 && directory <= 13) return static_cast<uint8_t>(StructDirExport + directory);
  return directory == 14 ? uint8_t{StructDirComDescriptor} : uint8_t{StructNone};
}

// The flags written as one number: ViewFlags in the low byte, CodeFlags above.
constexpr uint16_t PackFlags(uint8_t view, uint8_t code) { return static_cast<uint16_t>(view | code << 8); }
constexpr uint16_t kFlagsHeader = PackFlags(0x0B, 0x08);     // 2059
constexpr uint16_t kFlagsCode = PackFlags(0x1B, 0x07);       // 1819
constexpr uint16_t kFlagsVbMethod = PackFlags(0x10, 0x07);   // 1808
constexpr uint16_t kFlagsCodeShort = PackFlags(0x12, 0x03);  // 786

struct NodeData {
  uint8_t NodeType = 0;
  uint8_t ViewFlags = 0;
  uint8_t CodeFlags = 0;
  uint8_t StructureType = 0;  // which structure renderer applies; 0 none
  // By node kind: an offset into the image or the file view (where the record
  // names "a pointer into the mapped bytes"), an RVA, an index into a list, or a
  // list record's index.
  uint64_t NodeHelper = 0;
  int64_t ItemSize = -1;   // -1 when not applicable
  int32_t ItemExtra = -1;

  void SetFlags(uint16_t packed) {
    ViewFlags = static_cast<uint8_t>(packed);
    CodeFlags = static_cast<uint8_t>(packed >> 8);
  }
  bool Offers(uint8_t viewFlag) const { return (ViewFlags & viewFlag) != 0; }
  // Disassembly through either flag byte.
  bool OffersDisassembly() const { return (ViewFlags & ViewDisassembly) || (CodeFlags & CodeDisassembly); }
};

// A NodeData of one type with its flags, structure type, helper and size.
constexpr NodeData MakeNodeData(uint8_t type, uint16_t flags = 0, uint8_t structure = 0, uint64_t helper = 0,
                                int64_t size = -1) {
  NodeData d;
  d.NodeType = type;
  d.ViewFlags = static_cast<uint8_t>(flags);
  d.CodeFlags = static_cast<uint8_t>(flags >> 8);
  d.StructureType = structure;
  d.NodeHelper = helper;
  d.ItemSize = size;
  return d;
}

}  // namespace tarvex::image
