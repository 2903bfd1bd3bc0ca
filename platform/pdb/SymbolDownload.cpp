// Symbol-server downloads over libcurl: one file to a temporary name beside its
// destination, renamed into place only when the whole response arrived, so that a
// failure (no network, 404, timeout, a cut or endless body) leaves no file behind.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/SymbolHandler.h"

#if TARVEX_HAVE_CURL
#include <curl/curl.h>
#endif

namespace platform::dbghelp {

#if TARVEX_HAVE_CURL

namespace {

// State shared by the write and progress callbacks of one transfer; the two flags let DownloadFile
// tell its own aborts apart from errors of the library.
struct Transfer {
  FILE* file = nullptr;
  uint64_t written = 0;
  uint64_t maxBytes = 0;
  bool tooLarge = false;
  const DownloadProgress* progress = nullptr;
  bool cancelled = false;
};

// Appends each chunk to the temporary file until maxBytes would be passed: with maxBytes 4096,
// 4000 bytes written and a 200-byte chunk, it sets tooLarge and returns 0, which libcurl treats as
// a write error that ends the transfer.
size_t Write(char* data, size_t size, size_t count, void* context) {
  auto* t = static_cast<Transfer*>(context);
  const uint64_t bytes = uint64_t{size} * count;
  if (t->written + bytes > t->maxBytes) {
    t->tooLarge = true;
    return 0;  // ends the transfer with a write error
  }
  // A short fwrite also returns 0 and stops the transfer, but sets no flag, so it is reported as
  // libcurl's own write error.
  if (std::fwrite(data, 1, bytes, t->file) != bytes) return 0;
  t->written += bytes;
  return bytes;
}

// Returning nonzero makes libcurl abort the transfer; cancelled records that the caller's callback
// asked for it. The callback is skipped when it is not set, and total is 0 while the size is
// unknown.
int Progress(void* context, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(context);
  if (t->progress && *t->progress && !(*t->progress)(static_cast<uint64_t>(now), static_cast<uint64_t>(total))) {
    t->cancelled = true;
    return 1;
  }
  return 0;
}

}  // namespace

std::string DownloadFile(const std::string& url, const std::string& destination, const DownloadLimits& limits,
                         const DownloadProgress& progress) {
  // curl_global_init runs once, on the first download; a failure is remembered and every later
  // call returns at once.
  static const bool initialized = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!initialized) return "the download library could not be initialised";
  // The process id in the temporary name keeps two processes downloading to the same destination
  // from writing into one file.
  const std::string temporary = destination + ".download-" + std::to_string(::getpid());
  Transfer t;
  t.file = std::fopen(temporary.c_str(), "wb");
  if (!t.file) return "cannot write " + temporary;
  t.maxBytes = limits.maxBytes;
  t.progress = &progress;
  CURL* curl = curl_easy_init();
  if (!curl) {
    std::fclose(t.file);
    std::remove(temporary.c_str());
    return "the download library could not start a transfer";
  }
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  // NOSIGNAL keeps libcurl from using signals for its timeouts, which matters in a multithreaded
  // process.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.connectTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, limits.timeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Microsoft-Symbol-Server/10.0.0.0");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  // fclose flushes buffered data, so its result must be good before the file may be renamed into
  // place.
  const bool closed = std::fclose(t.file) == 0;
  std::string failure;
  // Order matters: a cancel or a size overrun also comes back as a libcurl error, so those flags
  // are tested first to give the specific reason. An HTTP error comes back as text such as "HTTP
  // 404", which the symbol search compares exactly.
  if (t.cancelled) failure = "cancelled";
  else if (t.tooLarge) failure = "the response is larger than " + std::to_string(limits.maxBytes) + " bytes";
  else if (code != CURLE_OK) failure = curl_easy_strerror(code);
  else if (status != 200) failure = "HTTP " + std::to_string(status);
  else if (!closed) failure = "cannot write " + temporary;
  else if (std::rename(temporary.c_str(), destination.c_str()) != 0) failure = "cannot rename into " + destination;
  // Any failure removes the temporary file, so only a complete body ever reaches destination.
  if (!failure.empty()) std::remove(temporary.c_str());
  return failure;
}

#else

// Callers treat this text as any failure; since it is not a 404, a server search stops after its
// first fetch.
std::string DownloadFile(const std::string&, const std::string&, const DownloadLimits&, const DownloadProgress&) {
  return "downloads are not available in this build";
}

#endif

}  // namespace platform::dbghelp
