/*
 * Locates a managed image's CLR header and metadata inside a PE file and wraps them for reading.
 * FindClrImage goes from the PE headers through the COM descriptor directory to the CLR header,
 * then to the metadata, trimming that to the bytes present. MetadataFile::FromBytes parses those
 * metadata into tables, and Open does the same over a read-only file mapping that the MetadataFile
 * keeps and unmaps when destroyed.
 */
#include "platform/metadata/ClrImage.h"

namespace platform::metadata {

std::optional<ClrImage> FindClrImage(ByteView file, std::string* error) {
  auto fail = [&](const char* why) -> std::optional<ClrImage> {
    if (error) *error = why;
    return std::nullopt;
  };
  auto headers = ReadPeHeaders(file);
  if (!headers) return fail("not a PE image");
  const pe::DataDirectory* dir = DataDirectoryOf(file, *headers, pe::kDirComDescriptor);
  if (!dir || Unaligned(dir->VirtualAddress) == 0) return fail("the image has no CLR header");
  ClrImage img;
  img.file = file;
  img.headers = *headers;
  ByteView clr = img.AtRva(dir->VirtualAddress);
  ClrHeader& h = img.clr;
  // The seven fields up to and including the entry point token must all be readable, or the header
  // counts as lying outside the file.
  if (!clr.Read(0, h.cb) || !clr.Read(4, h.majorRuntimeVersion) || !clr.Read(6, h.minorRuntimeVersion) ||
      !clr.Read(8, h.metadataRva) || !clr.Read(12, h.metadataSize) || !clr.Read(16, h.flags) ||
      !clr.Read(20, h.entryPointToken))
    return fail("the CLR header lies outside the file");
  // The resource fields are optional: their reads may fail without failing the image.
  clr.Read(24, h.resourcesRva);
  clr.Read(28, h.resourcesSize);
  img.clrOffset = file.OffsetOf(clr.Base());
  ByteView md = img.AtRva(h.metadataRva);
  if (md.Empty()) return fail("the metadata lies outside the file");
  img.metadataOffset = file.OffsetOf(md.Base());
  // Keeps only the bytes that exist: a declared size of 0x4000 with 0x1000 bytes left after the
  // RVA gives a 0x1000-byte view.
  img.metadata = ByteView(md.Base(), std::min<uint64_t>(md.Size(), h.metadataSize));
  return img;
}

std::unique_ptr<MetadataFile> MetadataFile::FromBytes(ByteView file, std::string& error) {
  std::unique_ptr<MetadataFile> f(new MetadataFile());
  auto img = FindClrImage(file, &error);
  if (!img) return nullptr;
  f->image_ = *img;
  if (!f->tables_.Parse(img->metadata)) {
    error = f->tables_.Error();
    return nullptr;
  }
  return f;
}

std::unique_ptr<MetadataFile> MetadataFile::Open(const std::string& path, std::string& error) {
  MappedFile mapped = MapFileReadOnly(path);
  if (!mapped.view) {
    error = mapped.error;
    UnmapFile(mapped);
    return nullptr;
  }
  auto f = FromBytes(ByteView(mapped.view, mapped.size), error);
  if (!f) {
    UnmapFile(mapped);
    return nullptr;
  }
  // The mapping passes to f only on success; each failure path above unmaps it itself.
  f->mapped_ = mapped;
  return f;
}

MetadataFile::~MetadataFile() {
  if (mapped_.view || mapped_.fileHandle >= 0) UnmapFile(mapped_);
}

}  // namespace platform::metadata
