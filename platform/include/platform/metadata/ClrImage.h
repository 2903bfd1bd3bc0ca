// Where a PE file keeps its .NET parts: the runtime (CLR) header and the metadata it
// points at, both located through the section table of the file as it lies on disk.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/ByteView.h"
#include "platform/MappedFile.h"
#include "platform/PeImage.h"
#include "platform/metadata/MetadataImport.h"
#include "platform/metadata/MetadataTables.h"

namespace platform::metadata {

struct ClrHeader {
  uint32_t cb = 0;
  uint16_t majorRuntimeVersion = 0;
  uint16_t minorRuntimeVersion = 0;
  uint32_t metadataRva = 0;
  uint32_t metadataSize = 0;
  uint32_t flags = 0;
  uint32_t entryPointToken = 0;
  uint32_t resourcesRva = 0;
  uint32_t resourcesSize = 0;
};

struct ClrImage {
  ByteView file;
  PeHeaders headers;
  ClrHeader clr;
  uint64_t clrOffset = 0;       // file offset of the CLR header
  uint64_t metadataOffset = 0;  // file offset of the metadata root
  ByteView metadata;            // the root and its streams, cut to the file and the section

  // The bytes from an RVA to the end of its section's raw data (empty when no section holds it).
  ByteView AtRva(uint32_t rva) const { return ImageRvaToRawRun(file, headers, rva); }
};

// The CLR header and metadata of a PE file; nullopt, with error set, when it has none or they lie outside the file.
std::optional<ClrImage> FindClrImage(ByteView file, std::string* error = nullptr);

// The dispenser's open scope over one file: its mapping, its metadata and the import role on top.
class MetadataFile {
 public:
  // Maps path and parses its metadata; null, with error set, when either fails.
  static std::unique_ptr<MetadataFile> Open(const std::string& path, std::string& error);
  // The same over bytes the caller keeps alive (tests, fuzzing, a file already mapped).
  static std::unique_ptr<MetadataFile> FromBytes(ByteView file, std::string& error);
  ~MetadataFile();
  MetadataFile(const MetadataFile&) = delete;
  MetadataFile& operator=(const MetadataFile&) = delete;

  const ClrImage& Image() const { return image_; }
  const MetadataTables& Tables() const { return tables_; }
  const MetadataImport& Import() const { return import_; }

 private:
  MetadataFile() : import_(tables_) {}
  MappedFile mapped_;
  ClrImage image_;
  MetadataTables tables_;
  MetadataImport import_;
};

}  // namespace platform::metadata
