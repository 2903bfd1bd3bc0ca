// The record on every node of the structure tree.
#pragma once
#include <cstdint>

namespace tarvex::image {

// Views offered on a node.
enum ViewFlag : uint8_t {
  ViewDetail = 0x01,
  ViewDump = 0x02,
  ViewExtract = 0x04,
  ViewStructure = 0x08,
  ViewDisassembly = 0x10,
  ViewImage = 0x20,  // ODL for type libraries
  ViewText = 0x80,
};

// Code views offered on a node.
enum CodeFlag : uint8_t {
  CodeAnalyze = 0x01,
  CodeCallTree = 0x02,
  CodeChainsLinks = 0x04,
  CodeDisassembly = 0x08,  // used when ViewFlags lacks ViewDisassembly
};

struct NodeData {
  uint8_t NodeType = 0;
  uint8_t ViewFlags = 0;
  uint8_t CodeFlags = 0;
  uint8_t StructureType = 0;  // which structure renderer applies; 0 none
  // By node kind: an offset into the image or the file view (where the record
  // names "a pointer into the mapped bytes"), an RVA, an index into a list, or a
  // list record's index.
  uint64_t NodeHelper = 0;
  int64_t ItemSize = -1;   // -1 when not applicable
  int32_t ItemExtra = -1;
};

}  // namespace tarvex::image
