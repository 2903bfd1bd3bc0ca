/*
 * Maps a whole regular file read-only, releases such a mapping, tests whether a regular file
 * exists, and replaces a file through a temporary file. On failure, MapFileReadOnly returns early
 * with error set, and an opened descriptor stays in the result. UnmapFile is what closes that
 * descriptor and resets the object.
 */
#include "platform/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

MappedFile MapFileReadOnly(const std::string& path) {
  MappedFile f;
  f.fileHandle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (f.fileHandle < 0) {
    f.error = std::strerror(errno);
    return f;
  }
  struct stat st {};
  if (::fstat(f.fileHandle, &st) != 0) {
    f.error = std::strerror(errno);
    return f;
  }
  if (!S_ISREG(st.st_mode)) {
    f.error = S_ISDIR(st.st_mode) ? "is a directory" : "not a regular file";
    return f;
  }
  // Empty files are refused here, because mmap with a length of zero fails with EINVAL.
  if (st.st_size <= 0) {
    f.error = "the file is empty";
    return f;
  }
  f.size = static_cast<uint64_t>(st.st_size);
  void* p = ::mmap(nullptr, f.size, PROT_READ, MAP_PRIVATE, f.fileHandle, 0);
  if (p == MAP_FAILED) {
    f.error = std::strerror(errno);
    return f;
  }
  f.mappingHandle = p;
  f.view = static_cast<const uint8_t*>(p);
  return f;
}

UnmapResult UnmapFile(MappedFile& file) {
  UnmapResult r;
  // The view and the mapping are one object here: unmapping releases both.
  if (file.mappingHandle && ::munmap(file.mappingHandle, file.size) != 0) r.viewError = errno;
  if (file.fileHandle >= 0 && ::close(file.fileHandle) != 0) r.handleError = errno;
  file = MappedFile{};
  return r;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string WriteFileAtomically(const std::string& path, const std::string& data) {
  // mkstemp fills in the six X's. The temporary file sits beside the target, so rename stays
  // within one file system.
  std::string temp = path + ".tmpXXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return std::strerror(errno);
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      // Interrupted writes are retried, and short writes continue from done.
      if (errno == EINTR) continue;
      std::string why = std::strerror(errno);
      ::close(fd);
      ::unlink(temp.c_str());
      return why;
    }
    done += static_cast<size_t>(n);
  }
  std::string why;
  // fsync runs before the rename so the data is on disk before the name points at it; only the
  // first error is kept.
  if (::fsync(fd) != 0) why = std::strerror(errno);
  if (::close(fd) != 0 && why.empty()) why = std::strerror(errno);
  if (!why.empty()) {
    ::unlink(temp.c_str());
    return why;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    std::string why = std::strerror(errno);
    ::unlink(temp.c_str());
    return why;
  }
  // An empty string means the file was replaced.
  return {};
}

}  // namespace platform
