// Cabinet expansion over libmspack. libmspack reaches its input and output only
// through the I/O table given to it: here the input is a ByteView (reads clamp to its
// end) and the output a file whose writer refuses every byte beyond the length the
// cabinet claims, so a lying cabinet can neither read outside its bytes nor write
// more than was allowed.
#include "platform/Cabinet.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if TARVEX_HAVE_MSPACK
#include <mspack.h>
#endif

namespace platform {

// A cabinet must start with the four signature bytes; anything shorter is refused before libmspack
// is involved.
bool IsCabinet(ByteView bytes) { return bytes.Contains(0, 4) && std::memcmp(bytes.Base(), "MSCF", 4) == 0; }

#if TARVEX_HAVE_MSPACK

namespace {

// The two names the decompressor is told; nothing else can be opened.
constexpr char kInput[] = "cabinet";
constexpr char kOutput[] = "expanded";

// Forward declaration, so that each IoFile can point back to the Io that holds it.
struct Io;

// One open handle. Reads advance position over the shared input, while writes go to file and count
// written against the shared limit.
struct IoFile {
  Io* io = nullptr;
  bool output = false;
  uint64_t position = 0;
  FILE* file = nullptr;
  uint64_t written = 0;
};

// The I/O table plus the state its callbacks share. ExpandCabinet keeps one on its stack for a
// single expansion.
struct Io {
  mspack_system table;  // first: libmspack hands the table back as self
  ByteView input;
  std::string outputPath;
  uint64_t limit = 0;
  bool overflow = false;
  IoFile in, out;
};

Io* IoOf(mspack_system* self) { return reinterpret_cast<Io*>(self); }

// Opening the input resets its position to 0 each time. The output opens only while no output file
// is open, and it is created at the temporary outputPath, not at the name libmspack passes. Any
// other name or mode gets null.
mspack_file* Open(mspack_system* self, const char* name, int mode) {
  Io* io = IoOf(self);
  if (std::strcmp(name, kInput) == 0 && mode == MSPACK_SYS_OPEN_READ) {
    io->in = IoFile{};
    io->in.io = io;
    return reinterpret_cast<mspack_file*>(&io->in);
  }
  if (std::strcmp(name, kOutput) == 0 && mode == MSPACK_SYS_OPEN_WRITE && !io->out.file) {
    io->out = IoFile{};
    io->out.io = io;
    io->out.output = true;
    io->out.file = std::fopen(io->outputPath.c_str(), "wb");
    return io->out.file ? reinterpret_cast<mspack_file*>(&io->out) : nullptr;
  }
  return nullptr;
}

// Setting file to null makes a second Close of the same handle do nothing.
void Close(mspack_file* file) {
  auto* f = reinterpret_cast<IoFile*>(file);
  if (f->file) std::fclose(f->file);
  f->file = nullptr;
}

// Reads clamp to the end of input, and 0 signals the end. With 100 bytes and position 90, a
// request for 20 copies 10.
int Read(mspack_file* file, void* buffer, int bytes) {
  auto* f = reinterpret_cast<IoFile*>(file);
  if (f->output || bytes < 0) return -1;
  const ByteView& in = f->io->input;
  if (f->position >= in.Size()) return 0;
  const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(bytes), in.Size() - f->position);
  std::memcpy(buffer, in.Base() + f->position, n);
  f->position += n;
  return static_cast<int>(n);
}

int Write(mspack_file* file, void* buffer, int bytes) {
  auto* f = reinterpret_cast<IoFile*>(file);
  if (!f->output || bytes < 0) return -1;
  // The check comes before anything is written. With limit 1000 and written 990, a 20-byte write
  // sets overflow and fails, leaving 990 bytes on disk.
  if (f->written + static_cast<uint64_t>(bytes) > f->io->limit) {
    f->io->overflow = true;
    return -1;
  }
  if (std::fwrite(buffer, 1, static_cast<size_t>(bytes), f->file) != static_cast<size_t>(bytes)) return -1;
  f->written += static_cast<uint64_t>(bytes);
  return bytes;
}

// Only the input seeks. The target may equal the size but not pass it, so SEEK_END with -10 on 100
// bytes lands at 90, and +1 fails.
int Seek(mspack_file* file, off_t offset, int mode) {
  auto* f = reinterpret_cast<IoFile*>(file);
  if (f->output) return -1;
  const uint64_t size = f->io->input.Size();
  int64_t base = mode == MSPACK_SYS_SEEK_START ? 0
                 : mode == MSPACK_SYS_SEEK_CUR ? static_cast<int64_t>(f->position)
                 : mode == MSPACK_SYS_SEEK_END ? static_cast<int64_t>(size)
                                               : -1;
  if (base < 0) return -1;
  const int64_t to = base + static_cast<int64_t>(offset);
  if (to < 0 || static_cast<uint64_t>(to) > size) return -1;
  f->position = static_cast<uint64_t>(to);
  return 0;
}

off_t Tell(mspack_file* file) {
  auto* f = reinterpret_cast<IoFile*>(file);
  // For the output, the count written serves as its position.
  return static_cast<off_t>(f->output ? f->written : f->position);
}

void Message(mspack_file*, const char*, ...) {}

void* Alloc(mspack_system*, size_t bytes) { return std::malloc(bytes); }
void Free(void* p) { std::free(p); }
// The table's copy callback takes the source first, while memmove takes the destination first.
void Copy(void* from, void* to, size_t bytes) { std::memmove(to, from, bytes); }

// Maps libmspack error codes to messages; any unlisted code gets the generic text.
const char* ErrorText(int code) {
  switch (code) {
    case MSPACK_ERR_OPEN: return "the output cannot be written";
    case MSPACK_ERR_READ: return "the cabinet ends early";
    case MSPACK_ERR_WRITE: return "the output cannot be written";
    case MSPACK_ERR_SEEK: return "the cabinet points past its end";
    case MSPACK_ERR_NOMEMORY: return "out of memory";
    case MSPACK_ERR_SIGNATURE: return "not a cabinet";
    case MSPACK_ERR_DATAFORMAT: return "the cabinet is damaged";
    case MSPACK_ERR_CHECKSUM: return "a cabinet block fails its checksum";
    case MSPACK_ERR_DECRUNCH: return "the compressed data is damaged";
    default: return "the cabinet cannot be expanded";
  }
}

}  // namespace

// Returns an empty string on success and a message otherwise. Only the first file of the cabinet
// is expanded, into a temporary path that is renamed to destination once every check passes.
std::string ExpandCabinet(ByteView bytes, const std::string& destination, uint64_t maxBytes) {
  if (!IsCabinet(bytes)) return "not a cabinet";
  Io io{};
  // The callbacks are listed in the field order of mspack_system.
  io.table = {&Open, &Close, &Read, &Write, &Seek, &Tell, &Message, &Alloc, &Free, &Copy, nullptr};
  io.input = bytes;
  // The process id keeps expansions by different processes into the same destination from sharing
  // one temporary file.
  io.outputPath = destination + ".expand-" + std::to_string(::getpid());
  mscab_decompressor* cabd = mspack_create_cab_decompressor(&io.table);
  std::string failure;
  mscabd_cabinet* cab = cabd ? cabd->open(cabd, kInput) : nullptr;
  if (!cabd) {
    failure = "the cabinet reader could not start";
  } else if (!cab) {
    failure = ErrorText(cabd->last_error(cabd));
  } else if (!cab->files) {
    failure = "the cabinet holds no file";
  } else {
    const mscabd_file* file = cab->files;
    // The offset counts too: everything before the file in its folder is expanded and dropped.
    if (uint64_t{file->length} + file->offset > maxBytes) {
      failure = "the cabinet claims " + std::to_string(file->length) + " bytes, more than " + std::to_string(maxBytes);
    } else {
      // The writer's limit is the claimed length itself, so output beyond it is refused.
      io.limit = file->length;
      const int code = cabd->extract(cabd, const_cast<mscabd_file*>(file), kOutput);
      // Closing here flushes the file before written is compared and before the rename.
      if (io.out.file) Close(reinterpret_cast<mspack_file*>(&io.out));
      // Overflow is tested first, because a refused write also makes extract return an error code,
      // and the limit message is more specific.
      if (io.overflow) failure = "the cabinet expands past its claimed " + std::to_string(file->length) + " bytes";
      else if (code != MSPACK_ERR_OK) failure = ErrorText(code);
      else if (io.out.written != file->length) failure = "the cabinet expands short of its claimed length";
      else if (std::rename(io.outputPath.c_str(), destination.c_str()) != 0) failure = "cannot rename into " + destination;
    }
  }
  // Teardown runs on every path, in reverse order of creation; the second Close below does nothing
  // if the output was already closed.
  if (cab) cabd->close(cabd, cab);
  if (cabd) mspack_destroy_cab_decompressor(cabd);
  if (io.out.file) Close(reinterpret_cast<mspack_file*>(&io.out));
  // A failed expansion leaves no partial temporary file behind.
  if (!failure.empty()) std::remove(io.outputPath.c_str());
  return failure;
}

#else

// In a build without libmspack, every call fails with this message.
std::string ExpandCabinet(ByteView, const std::string&, uint64_t) {
  return "compressed symbol files cannot be expanded in this build";
}

#endif

}  // namespace platform
