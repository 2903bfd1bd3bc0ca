// Structure and detail views of what current PE files carry beyond the classic
// directories: the CodeView record, the debug entry types after 9, the Rich header
// and the overlay.
#pragma once
#include <cstdint>

#include "dumps/DetailView.h"
#include "dumps/DirectoryDumps.h"
#include "image/InputSource.h"
#include "image/NodeData.h"

namespace tarvex::dumps {

void DumpCodeViewRecord(const DirectoryInput& in, const common::NumberFormats& f, std::vector<std::string>& lines);
void DumpVcFeature(const DirectoryInput& in, const common::NumberFormats& f, std::vector<std::string>& lines);
void DumpPogo(const DirectoryInput& in, const common::NumberFormats& f, std::vector<std::string>& lines);
void DumpRepro(const DirectoryInput& in, const common::NumberFormats& f, std::vector<std::string>& lines);
void DumpEmbeddedPdb(const DirectoryInput& in, const common::NumberFormats& f, std::vector<std::string>& lines);
void DumpPdbChecksum(const DirectoryInput& in, const common::NumberFormats& f, std::vector<std::string>& lines);
void DumpExDllCharacteristics(const DirectoryInput& in, const common::NumberFormats& f,
                              std::vector<std::string>& lines);
// Reads the block from the start of in.view (the checksum covers the DOS header and stub).
void DumpRichHeader(const DirectoryInput& in, const common::NumberFormats& f, std::vector<std::string>& lines);

// The renderer of StructureTypes 50 to 59 (null: none).
DirectoryRenderer ModernRendererFor(uint8_t structureType);

// Where the structure of a node with StructureType 50 to 59 lies in view: its offset and
// size. Returns null when found, else the failure reason.
const char* LocateModernStructure(platform::ByteView view, bool sectionMapped, const image::NodeData& d,
                                  uint64_t& offset, uint64_t& size);

DetailView BuildCodeViewDetail(const image::InputSource& source, const ViewNode* node, const NumberMode& mode);
DetailView BuildOverlayDetail(const image::InputSource& source, const ViewNode* node, const NumberMode& mode);

}  // namespace tarvex::dumps
