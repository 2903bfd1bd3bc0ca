// Fuzzes the program-database reader: the input is read as a PDB, and every symbol's
// type name, size and members, the frames, lines and locals are walked.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Pdb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  auto pdb = platform::pdb::PdbFile::Open(platform::ByteView(data, size), error);
  if (!pdb) return 0;
  size_t sum = 0;
  for (const auto& s : pdb->Symbols()) {
    sum += s.name.size() + s.typeName.size();
    if (s.typeIndex) {
      sum += pdb->Members(s.typeIndex).size() + pdb->TypeSize(s.typeIndex) + pdb->TypeTag(s.typeIndex);
      sum += pdb->HasMembers(s.typeIndex);
    }
  }
  sum += pdb->Frames().size() + pdb->Lines().size() + pdb->Files().size() + pdb->Locals().size();
  return sum == 0xFFFFFFFF ? 1 : 0;
}
