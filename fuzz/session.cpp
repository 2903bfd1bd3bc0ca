// Fuzzes the session file reader: any bytes must give valid records only, within the
// records the bytes hold, and every record taken must survive a write and a read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "session/SessionFile.h"

using namespace tarvex::session;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const SessionContents c = ParseSession(platform::ByteView(data, size));
  if (c.items.size() != c.records.size()) __builtin_trap();
  if (c.items.size() > size / kRecordSize) __builtin_trap();
  for (size_t i = 0; i < c.items.size(); ++i) {
    const SessionItem& item = c.items[i];
    if (!KindName(item.Kind()) || item.text.size() >= kTextMax) __builtin_trap();
    std::string problem;
    const SessionItem again = DecodeItem(EncodeItem(item).data(), &problem);
    if (!problem.empty() || again.text != item.text || again.Address() != item.Address() ||
        again.value != item.value || again.kind != item.kind)
      __builtin_trap();
    (void)DescribeItem(c.records[i], item);
  }
  if (c.headerRead) {
    const SessionHeader again = DecodeHeader(EncodeHeader(c.header).data(), nullptr);
    if (again.inputPath != c.header.inputPath || again.LoadAddress() != c.header.LoadAddress()) __builtin_trap();
    (void)DescribeHeader(c.header);
  }
  return 0;
}
