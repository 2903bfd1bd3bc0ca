// A writer of small metadata blobs for the reader's hostile and boundary cases: the
// root, the stream headers and a table stream whose rows the test lays out byte by byte.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tarvex::test {

using Bytes = std::vector<uint8_t>;

inline void PutU16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutU32(Bytes& b, uint32_t v) {
  PutU16(b, v & 0xFFFF);
  PutU16(b, v >> 16);
}

struct TableRows {
  uint32_t count = 0;  // as the header says
  Bytes rows;          // as many bytes as the test wants present
};

// A "#~" (or "#-") stream: header, counts of the present tables, then their rows in table order.
inline Bytes TableStream(const std::map<unsigned, TableRows>& tables, uint8_t heapSizes = 0, uint64_t sorted = 0) {
  Bytes b;
  PutU32(b, 0);
  b.push_back(2);
  b.push_back(0);
  b.push_back(heapSizes);
  b.push_back(1);
  uint64_t valid = 0;
  for (auto& [t, r] : tables) valid |= uint64_t{1} << t;
  PutU32(b, static_cast<uint32_t>(valid));
  PutU32(b, static_cast<uint32_t>(valid >> 32));
  PutU32(b, static_cast<uint32_t>(sorted));
  PutU32(b, static_cast<uint32_t>(sorted >> 32));
  for (auto& [t, r] : tables) PutU32(b, r.count);
  for (auto& [t, r] : tables) b.insert(b.end(), r.rows.begin(), r.rows.end());
  return b;
}

struct StreamSpec {
  std::string name;
  Bytes data;
  // When set, the header claims this offset/size instead of the real ones.
  int64_t fakeOffset = -1;
  int64_t fakeSize = -1;
};

// The metadata root ("BSJB") with its streams laid out one after the other.
inline Bytes MetadataBlob(const std::vector<StreamSpec>& streams, const std::string& version = "v4.0.30319") {
  Bytes b;
  PutU32(b, 0x424A5342);
  PutU16(b, 1);
  PutU16(b, 1);
  PutU32(b, 0);
  uint32_t vlen = static_cast<uint32_t>((version.size() + 1 + 3) & ~size_t{3});
  PutU32(b, vlen);
  Bytes v(version.begin(), version.end());
  v.resize(vlen, 0);
  b.insert(b.end(), v.begin(), v.end());
  b.push_back(0);
  b.push_back(0);
  PutU16(b, static_cast<uint32_t>(streams.size()));
  size_t headers = 0;
  for (auto& s : streams) headers += 8 + ((s.name.size() + 4) & ~size_t{3});
  uint32_t at = static_cast<uint32_t>(b.size() + headers);
  std::vector<uint32_t> offsets;
  for (auto& s : streams) {
    offsets.push_back(at);
    at += static_cast<uint32_t>((s.data.size() + 3) & ~size_t{3});
  }
  for (size_t i = 0; i < streams.size(); ++i) {
    const StreamSpec& s = streams[i];
    PutU32(b, s.fakeOffset >= 0 ? static_cast<uint32_t>(s.fakeOffset) : offsets[i]);
    PutU32(b, s.fakeSize >= 0 ? static_cast<uint32_t>(s.fakeSize) : static_cast<uint32_t>(s.data.size()));
    Bytes n(s.name.begin(), s.name.end());
    n.resize((s.name.size() + 4) & ~size_t{3}, 0);
    b.insert(b.end(), n.begin(), n.end());
  }
  for (auto& s : streams) {
    b.insert(b.end(), s.data.begin(), s.data.end());
    b.resize((b.size() + 3) & ~size_t{3}, 0);
  }
  return b;
}

// Rows of n zero bytes each.
inline TableRows ZeroRows(uint32_t count, uint32_t rowSize) { return TableRows{count, Bytes(size_t{count} * rowSize, 0)}; }

}  // namespace tarvex::test
