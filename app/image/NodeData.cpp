/*
 * Maps a stored node type byte to a short fixed name for listings and tests. NodeTypeName takes a
 * raw uint8_t, so the byte held in NodeData::NodeType can be passed without a cast. Each case
 * returns the enumerator's name without its Node prefix.
 */
#include "image/NodeData.h"

namespace tarvex::image {

// Returns a string literal, so the pointer stays valid for the program's whole run and the caller
// frees nothing.
const char* NodeTypeName(uint8_t type) {
  switch (type) {
    case NodeFileHeader: return "FileHeader";
    case NodeOptionalHeader: return "OptionalHeader";
    case NodeDataDirectory: return "DataDirectory";
    case NodeSections: return "Sections";
    case NodeSection: return "Section";
    case NodeImports: return "Imports";
    case NodeImportModule: return "ImportModule";
    case NodeImportFunction: return "ImportFunction";
    case NodeExports: return "Exports";
    case NodeExportFunction: return "ExportFunction";
    case NodeResources: return "Resources";
    case NodeResourceGroup: return "ResourceGroup";
    case NodeResourceItem: return "ResourceItem";
    case NodeDebug: return "Debug";
    case NodeDebugEntry: return "DebugEntry";
    case NodeDebugSymbols: return "DebugSymbols";
    case NodeDebugSymbol: return "DebugSymbol";
    case NodeSeparateDebugHeader: return "SeparateDebugHeader";
    case NodeDosHeader: return "DosHeader";
    case NodeTypeLib: return "TypeLib";
    case NodeFileImage: return "FileImage";
    case NodeComInterfaces: return "ComInterfaces";
    case NodeComInterface: return "ComInterface";
    case NodeComMember: return "ComMember";
    case NodeVbCallbacks: return "VbCallbacks";
    case NodeVbObject: return "VbObject";
    case NodeVbMethod: return "VbMethod";
    case NodeDotNetMetaData: return "DotNetMetaData";
    case NodeDotNetGroup: return "DotNetGroup";
    case NodeDotNetItem: return "DotNetItem";
    case NodeExportsPlaceholder: return "ExportsPlaceholder";
    case NodeDebugSymbolsPlaceholder: return "DebugSymbolsPlaceholder";
    case NodeDebugSymbolClass: return "DebugSymbolClass";
    case NodeDotNetPlaceholder: return "DotNetPlaceholder";
    case NodeArchiveMember: return "ArchiveMember";
    case NodeFirstLinkerMember: return "FirstLinkerMember";
    case NodeSecondLinkerMember: return "SecondLinkerMember";
    case NodeCodeViewRecord: return "CodeViewRecord";
    case NodeRichHeader: return "RichHeader";
    case NodeOverlay: return "Overlay";
    case NodeCertificate: return "Certificate";
    case NodeLoadConfigLayout: return "LoadConfigLayout";
    case NodeRuntimeFunctions: return "RuntimeFunctions";
    case NodeUnwindInfo: return "UnwindInfo";
    case NodeCoffObject: return "CoffObject";
    case NodeCoffSymbolTable: return "CoffSymbolTable";
    // NodeNone (0), unassigned gaps such as 28, 29 or 39, and any value above 80 land here.
    // Callers get an empty string rather than null, so the result can be printed or compared
    // directly.
    default: return "";
  }
}

}  // namespace tarvex::image
