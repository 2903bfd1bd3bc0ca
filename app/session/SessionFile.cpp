/*
 * Reads and writes session files as fixed-size records: record 0 holds the SessionHeader and each
 * later record holds one SessionItem, every field at a fixed byte offset. The encoders and
 * decoders mirror each other over those offsets. WriteSessionFile sets the item count and writes
 * all records in one atomic write. ReadSessionFile maps the file, and ParseSession checks it
 * record by record, collecting problems instead of stopping. The header's accessors choose between
 * older and newer fields by version and by fixed sentinel values, and the remaining functions
 * format the creation moment and readable descriptions of headers and items.
 */
#include "session/SessionFile.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>

#include "platform/MappedFile.h"

namespace tarvex::session {

namespace {

// Indexed by item kind. Kind 16 has no name, and KindName treats it and any kind from 27 on as
// unknown.
const char* const kKindNames[] = {
    "FileHeaderDetail",   "OptionalHeaderDetail", "SectionHeaderDetail", "ExportFunctionDetail",
    "DebugEntryDetail",   "ResourceGroupDetail",  "ResourceItemDetail",  "MemoryDump",
    "Disassembly",        "Structure",            "ImportFunction",      "DosHeader",
    "Picture",            "Odl",                  "SeparateDebugHeader", "Text",
    nullptr,              "Analyze",              "ScratchPad",          "Remark",
    "IlDisassembly",      "DotNetMetadata",       "Favorite",            "ChainsLinks",
    "RenamedVariable",    "Subroutines",          "ModuleOrder",
};

// Uses the host's byte order; the caller keeps at + 4 inside the record.
uint32_t Get32(const uint8_t* r, size_t at) { return platform::LoadUnaligned<uint32_t>(r + at); }

void Put32(Record& r, size_t at, uint32_t v) { std::memcpy(r.data() + at, &v, sizeof v); }

// The NUL-terminated text of at most max bytes at r + at; nullopt when no NUL ends it.
std::optional<std::string> TextAt(const uint8_t* r, size_t at, size_t max) {
  // The NUL must fall within the field's max bytes, or the text counts as broken.
  const void* nul = std::memchr(r + at, 0, max);
  if (!nul) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(r + at), static_cast<const uint8_t*>(nul) - (r + at));
}

void PutText(Record& r, size_t at, size_t max, const std::string& text) {
  // At most max - 1 bytes are copied, and longer text is cut. Because the caller's record is
  // zero-filled, the field's last byte stays a NUL terminator that TextAt can find.
  const size_t n = std::min(text.size(), max - 1);
  std::memcpy(r.data() + at, text.data(), n);
}

std::string Format(const char* fmt, auto... args) {
  char buffer[512];
  // Output longer than 511 characters is cut off.
  std::snprintf(buffer, sizeof buffer, fmt, args...);
  return buffer;
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(int64_t z, int& y, unsigned& m, unsigned& d) {
  // Shifts the count so that years start on 1 March, which puts the leap day at the end of each
  // year. It then splits the count into 400-year eras of 146097 days, and the floor division keeps
  // dates before 1970 correct.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  // March-based months 0 to 9 are March to December, and 10 and 11 are January and February of the
  // next year; this is why the year is bumped when m <= 2.
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int>(yy + (m <= 2));
}

// Days from 1 January of year 1 to 1 January 1970.
constexpr int64_t kDaysBefore1970 = 719162;

}  // namespace

const char* KindName(uint8_t kind) {
  return kind < std::size(kKindNames) ? kKindNames[kind] : nullptr;
}

bool IsNodeKind(uint8_t kind) {
  switch (kind) {
    case KindFileHeader:
    case KindOptionalHeader:
    case KindSectionHeader:
    case KindExportFunction:
    case KindDebugEntry:
    case KindResourceGroup:
    case KindResourceItem:
    case KindStructure:
    case KindImportFunction:
    case KindDosHeader:
    case KindPicture:
    case KindOdl:
    case KindSeparateDebugHeader:
    case KindText: return true;
    default: return false;
  }
}

// A marker of 0 or above 127, or marker 1 with a version above 127, is rejected.
bool SessionHeader::UnknownVersion() const { return marker == 0 || marker > 127 || (marker == 1 && version > 127); }

// Up to version 1 there is no load address. From version 4 the 64-bit pair is used unless it holds
// 3 and 4, in which case the old 32-bit field applies; in that field a stored 1 means 0.
uint64_t SessionHeader::LoadAddress() const {
  if (version <= 1) return 0;
  if (version >= 4 && !(loadAddressLow == 3 && loadAddressHigh == 4))
    return static_cast<uint64_t>(loadAddressHigh) << 32 | loadAddressLow;
  return oldLoadAddress == 1 ? 0 : oldLoadAddress;
}

std::optional<uint32_t> SessionHeader::TimeDateStamp() const {
  if (version < 3) return std::nullopt;
  // A stored 2 reads as 0.
  return timeDateStamp == 2 ? 0 : timeDateStamp;
}

uint64_t SessionItem::Address() const {
  // A pair of 4 and 5 falls back to the old 32-bit field.
  if (addressLow == 4 && addressHigh == 5) return oldAddress;
  return static_cast<uint64_t>(addressHigh) << 32 | addressLow;
}

void SessionItem::SetAddress(uint64_t address) {
  addressLow = static_cast<uint32_t>(address);
  addressHigh = static_cast<uint32_t>(address >> 32);
  // The old field gets only the low 32 bits; for example, 0x140001000 stores 0x40001000.
  oldAddress = addressLow;
}

Record EncodeHeader(const SessionHeader& h) {
  // Zero-initialising the record leaves the unwritten bytes (bytes 2 and 3 here) at 0, and gives
  // PutText its terminator.
  Record r{};
  r[0] = h.marker;
  r[1] = h.version;
  Put32(r, 4, h.creationTime);
  Put32(r, 8, h.creationDate);
  Put32(r, 12, h.itemCount);
  Put32(r, 16, h.oldLoadAddress);
  Put32(r, 20, h.timeDateStamp);
  Put32(r, 24, h.loadAddressLow);
  Put32(r, 28, h.loadAddressHigh);
  Put32(r, 32, h.constant32);
  Put32(r, 36, h.constant36);
  PutText(r, 40, kPathMax, h.inputPath);
  return r;
}

Record EncodeItem(const SessionItem& item) {
  Record r{};
  r[0] = item.kind;
  Put32(r, 4, static_cast<uint32_t>(item.value));
  Put32(r, 8, static_cast<uint32_t>(item.firstLine));
  Put32(r, 12, item.oldAddress);
  Put32(r, 16, item.flag);
  Put32(r, 20, static_cast<uint32_t>(item.extra));
  Put32(r, 24, item.offset);
  // Bytes 28 to 31 stay zero from the initialisation.
  Put32(r, 32, item.addressLow);
  Put32(r, 36, item.addressHigh);
  Put32(r, 40, item.constant40);
  PutText(r, 44, kTextMax, item.text);
  return r;
}

SessionHeader DecodeHeader(const uint8_t* r, std::string* problem) {
  SessionHeader h;
  h.marker = r[0];
  h.version = r[1];
  h.creationTime = Get32(r, 4);
  h.creationDate = Get32(r, 8);
  h.itemCount = Get32(r, 12);
  h.oldLoadAddress = Get32(r, 16);
  h.timeDateStamp = Get32(r, 20);
  h.loadAddressLow = Get32(r, 24);
  h.loadAddressHigh = Get32(r, 28);
  h.constant32 = Get32(r, 32);
  h.constant36 = Get32(r, 36);
  // A path without a NUL leaves inputPath empty and is reported, but the header is still used.
  if (auto path = TextAt(r, 40, kPathMax)) h.inputPath = std::move(*path);
  else if (problem) *problem = "header: the input file path has no terminating NUL";
  return h;
}

SessionItem DecodeItem(const uint8_t* r, std::string* problem) {
  SessionItem item;
  item.kind = r[0];
  item.value = static_cast<int32_t>(Get32(r, 4));
  item.firstLine = static_cast<int32_t>(Get32(r, 8));
  item.oldAddress = Get32(r, 12);
  item.flag = Get32(r, 16);
  item.extra = static_cast<int32_t>(Get32(r, 20));
  item.offset = Get32(r, 24);
  item.addressLow = Get32(r, 32);
  item.addressHigh = Get32(r, 36);
  item.constant40 = Get32(r, 40);
  auto text = TextAt(r, 44, kTextMax);
  if (text) item.text = std::move(*text);
  // problem is cleared first so the caller can reuse one string across records. An unknown kind is
  // reported ahead of a broken text.
  if (problem) {
    problem->clear();
    if (!KindName(item.Kind())) *problem = Format("unknown kind %u", static_cast<unsigned>(item.Kind()));
    else if (!text) *problem = "the text has no terminating NUL";
  }
  return item;
}

SessionContents ParseSession(platform::ByteView bytes) {
  SessionContents c;
  c.found = true;
  // A file shorter than one record gets marker 0, so UnknownVersion is true for any caller that
  // checks the header.
  if (!bytes.Contains(0, kRecordSize)) {
    c.header.marker = 0;
    c.problems.push_back(Format("header: truncated (%" PRIu64 " of %zu bytes)", bytes.Size(), kRecordSize));
    return c;
  }
  c.headerRead = true;
  std::string problem;
  c.header = DecodeHeader(bytes.Base(), &problem);
  if (!problem.empty()) c.problems.push_back(problem);
  if (c.header.UnknownVersion()) {
    c.problems.push_back(Format("header: unknown marker %u / version %u", static_cast<unsigned>(c.header.marker),
                                static_cast<unsigned>(c.header.version)));
    return c;
  }
  c.declaredItems = c.header.itemCount;
  // The count is only a claim: the records the file holds bound the loop.
  const uint64_t present = bytes.Size() / kRecordSize - 1;
  const uint64_t n = std::min<uint64_t>(c.declaredItems, present);
  // Records are numbered from 1, because record 0 is the header. A broken record is skipped with
  // its problem noted, and records keeps the file number of each item that is kept, in step with
  // items.
  for (uint64_t i = 1; i <= n; ++i) {
    SessionItem item = DecodeItem(bytes.Base() + i * kRecordSize, &problem);
    if (!problem.empty()) {
      c.problems.push_back(Format("record %" PRIu64 ": %s", i, problem.c_str()));
      continue;
    }
    c.items.push_back(std::move(item));
    c.records.push_back(i);
  }
  // For example, with a header counting 5 in a file of 3.5 records, present is 2 and the leftover
  // half is reported as a truncated record.
  if (c.declaredItems > present) {
    const bool partial = bytes.Size() % kRecordSize != 0 && present + 1 <= c.declaredItems;
    c.problems.push_back(Format("the header counts %u items; the file holds %" PRIu64 "%s", c.declaredItems, present,
                                partial ? " and a truncated record" : ""));
  }
  return c;
}

SessionContents ReadSessionFile(const std::string& path) {
  platform::MappedFile file = platform::MapFileReadOnly(path);
  SessionContents c;
  // A mapping that failed for a non-empty file, or a file that never opened, returns contents with
  // found left false.
  if (!file.view && file.size != 0) {
    platform::UnmapFile(file);
    return c;
  }
  if (file.fileHandle < 0) {
    platform::UnmapFile(file);
    return c;
  }
  c = ParseSession(platform::ByteView(file.view, file.size));
  platform::UnmapFile(file);
  return c;
}

std::string WriteSessionFile(const std::string& path, SessionHeader header, const std::vector<SessionItem>& items) {
  // The count written always equals the number of records written, whatever the header held.
  header.itemCount = static_cast<uint32_t>(items.size());
  std::string data;
  data.reserve((items.size() + 1) * kRecordSize);
  const Record h = EncodeHeader(header);
  data.append(reinterpret_cast<const char*>(h.data()), h.size());
  for (const SessionItem& item : items) {
    const Record r = EncodeItem(item);
    data.append(reinterpret_cast<const char*>(r.data()), r.size());
  }
  return platform::WriteFileAtomically(path, data);
}

void StampCreation(SessionHeader& header, int64_t unixSeconds) {
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  localtime_r(&t, &local);
  // Adding tm_gmtoff moves the moment to local time, so the stored date and time are local.
  const int64_t localSeconds = unixSeconds + local.tm_gmtoff;
  int64_t days = localSeconds / 86400;
  int64_t rest = localSeconds % 86400;
  // Division truncates toward zero, so a negative remainder borrows a day: -1 second gives day -1
  // and 86399 seconds.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Time is stored as milliseconds since local midnight. The date counts days with 1 January of
  // year 1 as day 1, so 1970-01-01 is 719163.
  header.creationTime = static_cast<uint32_t>(rest * 1000);
  header.creationDate = static_cast<uint32_t>(days + kDaysBefore1970 + 1);
}

std::string CreationText(const SessionHeader& header) {
  int y = 1;
  unsigned m = 1, d = 1;
  // A date of 0 prints as 0001-01-01; any other date is turned back into days since 1970.
  if (header.creationDate > 0) CivilFromDays(static_cast<int64_t>(header.creationDate) - 1 - kDaysBefore1970, y, m, d);
  const uint32_t s = header.creationTime / 1000;
  // The hour is taken modulo 100, so a time past one day still prints as two digits.
  return Format("%04d-%02u-%02u %02u:%02u:%02u", y, m, d, s / 3600 % 100, s / 60 % 60, s % 60);
}

std::vector<std::string> DescribeHeader(const SessionHeader& h) {
  std::vector<std::string> lines;
  lines.push_back(Format("Marker: %u", static_cast<unsigned>(h.marker)));
  lines.push_back(Format("Version: %u", static_cast<unsigned>(h.version)));
  lines.push_back("Created: " + CreationText(h) + Format(" (date %u, time %u)", h.creationDate, h.creationTime));
  lines.push_back(Format("Items: %u", h.itemCount));
  lines.push_back(Format("Load address: 0x%" PRIX64, h.LoadAddress()));
  if (auto stamp = h.TimeDateStamp()) lines.push_back(Format("TimeDateStamp: 0x%08X", *stamp));
  else lines.push_back("TimeDateStamp: none");
  lines.push_back("Input file: " + h.inputPath);
  return lines;
}

// Each kind prints only the fields it uses. The default case covers node kinds, which keep their
// node index in value.
std::string DescribeItem(size_t record, const SessionItem& item) {
  const char* name = KindName(item.Kind());
  std::string line = Format("%zu %s (%u):", record, name ? name : "?", static_cast<unsigned>(item.Kind()));
  switch (item.Kind()) {
    case KindRemark: line += Format(" address=0x%" PRIX64, item.Address()); break;
    // Favourites keep their node type in the address.
    case KindFavorite: line += Format(" type=%u", static_cast<unsigned>(item.Address() & 0x7F)); break;
    case KindRenamedVariable: line += Format(" routine=0x%" PRIX64 " offset=%d", item.Address(), item.value); break;
    case KindScratchPad:
    case KindSubroutines:
    case KindModuleOrder: break;
    case KindIlDisassembly:
    case KindDotNetMetadata: line += Format(" token=0x%08X", item.offset); break;
    case KindMemoryDump:
      line += Format(" value=%d line=%d unit=%d offset=0x%X address=0x%" PRIX64, item.value, item.firstLine, item.extra,
                     item.offset, item.Address());
      break;
    case KindDisassembly:
      line += Format(" value=%d line=%d analyze=%u extra=%d address=0x%" PRIX64, item.value, item.firstLine, item.flag,
                     item.extra, item.Address());
      break;
    case KindAnalyze:
    case KindChainsLinks: line += Format(" address=0x%" PRIX64, item.Address()); break;
    default:
      line += Format(" node=%d", item.value);
      if (item.Kind() == KindStructure || item.Kind() == KindText) line += Format(" line=%d", item.firstLine);
      break;
  }
  line += " text=\"" + item.text + "\"";
  return line;
}

}  // namespace tarvex::session
