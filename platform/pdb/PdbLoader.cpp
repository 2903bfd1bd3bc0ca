// PdbFile: the container check, the file's mapping, and the reader module, loaded once
// on the first program database (see PdbReader.h).
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "PdbReader.h"
#include "platform/MappedFile.h"
#include "platform/Pdb.h"

namespace platform::pdb {

// Impl owns the reader and, for OpenPath, the mapping its bytes come from; the destructor drops
// the reader before the mapping, so the reader never works on bytes that are gone.
struct PdbFile::Impl {
  MappedFile mapping;  // when opened by path
  std::unique_ptr<PdbReader> reader;
};

namespace {

// The directory libcorvane was loaded from ("" when it is not loaded): the module is
// installed beside it. The loader's own record is asked, not the run path of whoever
// calls dlopen (under the address sanitizer that is the sanitizer's library).
std::string CorvaneDirectory() {
  std::string dir;
  // The directory is kept with its trailing slash: a loader record of /opt/x/lib/libcorvane.so.1
  // gives /opt/x/lib/, so the module name can be appended directly. Records with an empty name,
  // such as the main program's, are skipped, and returning 1 ends the walk at the first match.
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        const char* path = info->dlpi_name;
        if (!path || !*path) return 0;
        const char* slash = std::strrchr(path, '/');
        if (!slash || std::strcmp(slash + 1, "libcorvane.so.1") != 0) return 0;
        static_cast<std::string*>(data)->assign(path, static_cast<size_t>(slash + 1 - path));
        return 1;
      },
      &dir);
  return dir;
}

// The reader's entry, or the reason it cannot be had.
OpenPdbReaderFn ReaderEntry(std::string& why) {
  // The lookup runs once per process under call_once, and its entry or failure text is kept in
  // these statics, so every later call returns the same result without trying dlopen again, even
  // after a failure.
  static std::once_flag once;
  static OpenPdbReaderFn entry = nullptr;
  static std::string failure;
  std::call_once(once, [] {
    const std::string dir = CorvaneDirectory();
    // With no directory found, the bare module name goes to dlopen, which then searches its usual
    // places; RTLD_LOCAL keeps the module's symbols out of the global namespace.
    void* module = dlopen(dir.empty() ? kPdbReaderModule : (dir + kPdbReaderModule).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module) entry = reinterpret_cast<OpenPdbReaderFn>(dlsym(module, kOpenPdbReaderEntry));
    if (!entry) {
      // dlerror describes whichever call left entry null, dlopen's when the module could not be
      // opened, dlsym's when the entry was not found.
      const char* text = dlerror();
      failure = std::string("the program database reader ") + kPdbReaderModule + " cannot be loaded" +
                (text ? std::string(": ") + text : std::string());
    }
  });
  // On success failure is empty, so why is cleared; Open depends on this to leave error empty once
  // the module is loaded.
  why = failure;
  return entry;
}

}  // namespace

PdbFile::PdbFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

PdbFile::~PdbFile() {
  if (!impl_) return;
  // The reader reads the mapped bytes to the end.
  impl_->reader.reset();
  // Only a mapping that holds a view or a handle is released; a PdbFile made by Open leaves its
  // bytes with the caller.
  if (impl_->mapping.view || impl_->mapping.fileHandle >= 0) UnmapFile(impl_->mapping);
}

// The container check, the reader module and the reader itself run in that order, and each failure
// returns null with error set by that step. The reader keeps pointing at bytes, so the caller must
// keep them alive as long as the PdbFile.
std::unique_ptr<PdbFile> PdbFile::Open(ByteView bytes, std::string& error) {
  error = CheckMsfContainer(bytes);
  if (!error.empty()) return nullptr;
  OpenPdbReaderFn open = ReaderEntry(error);
  if (!open) return nullptr;
  std::unique_ptr<PdbReader> reader(open(bytes.Base(), bytes.Size(), &error));
  if (!reader) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->reader = std::move(reader);
  return std::unique_ptr<PdbFile>(new PdbFile(std::move(impl)));
}

std::unique_ptr<PdbFile> PdbFile::OpenPath(const std::string& path, std::string& error) {
  MappedFile mapping = MapFileReadOnly(path);
  if (!mapping.view) {
    error = mapping.error.empty() ? "cannot open " + path : mapping.error;
    UnmapFile(mapping);
    return nullptr;
  }
  // Until Open succeeds this function owns the mapping and unmaps it on each failure path.
  auto pdb = Open(ByteView(mapping.view, mapping.size), error);
  if (!pdb) {
    UnmapFile(mapping);
    return nullptr;
  }
  // Storing the mapping in the Impl hands it to the destructor, which unmaps it after the reader
  // is gone.
  pdb->impl_->mapping = mapping;
  return pdb;
}

// Every accessor forwards to the reader; the references returned stay valid only while this
// PdbFile lives.
const PdbIdentity& PdbFile::Identity() const { return impl_->reader->identity; }
bool PdbFile::Is64Bit() const { return impl_->reader->is64; }
const std::vector<PdbSymbol>& PdbFile::Symbols() const { return impl_->reader->symbols; }
const std::vector<PdbFrame>& PdbFile::Frames() const { return impl_->reader->frames; }
const std::vector<PdbLine>& PdbFile::Lines() const { return impl_->reader->lines; }
const std::vector<std::string>& PdbFile::Files() const { return impl_->reader->files; }
const std::vector<PdbLocal>& PdbFile::Locals() const { return impl_->reader->locals; }
const std::vector<std::string>& PdbFile::Warnings() const { return impl_->reader->warnings; }
std::string PdbFile::TypeName(uint32_t typeIndex) const { return impl_->reader->TypeName(typeIndex); }
uint8_t PdbFile::TypeTag(uint32_t typeIndex) const { return impl_->reader->TypeTag(typeIndex); }
uint64_t PdbFile::TypeSize(uint32_t typeIndex) const { return impl_->reader->TypeSize(typeIndex); }
uint32_t PdbFile::SectionOffsetToRva(uint16_t section, uint32_t offset) const {
  return impl_->reader->Rva(section, offset);
}
bool PdbFile::HasMembers(uint32_t typeIndex) const { return impl_->reader->HasMembers(typeIndex); }
std::vector<PdbMember> PdbFile::Members(uint32_t typeIndex) const { return impl_->reader->Members(typeIndex); }

// Collects each non-public symbol in reader order, then each public whose RVA no private symbol
// has. With privates at 0x1000 and publics at 0x1000 and 0x2000, the result is the private at
// 0x1000 and the public at 0x2000. Sorting the private RVAs lets each public be checked by binary
// search. The pointers point into the reader's vector and live as long as this PdbFile.
std::vector<const PdbSymbol*> PdbFile::DistinctSymbols() const {
  std::vector<const PdbSymbol*> out;
  std::vector<uint32_t> privateRvas;
  for (const PdbSymbol& sym : impl_->reader->symbols)
    if (sym.origin != SymbolOrigin::Public) {
      out.push_back(&sym);
      privateRvas.push_back(sym.rva);
    }
  std::sort(privateRvas.begin(), privateRvas.end());
  for (const PdbSymbol& sym : impl_->reader->symbols)
    if (sym.origin == SymbolOrigin::Public && !std::binary_search(privateRvas.begin(), privateRvas.end(), sym.rva))
      out.push_back(&sym);
  return out;
}

}  // namespace platform::pdb
