// Our tree's exports and imports beside python3-pefile's reading of the same file.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tarvex::test {

struct PeerExport {
  int ordinal = 0;
  std::string name;       // empty when nameless
  std::string forwarder;  // empty when none
  uint32_t rva = 0;       // the address table's entry (for a forwarder, where its text lies)
};

// What pefile read; error set when it refused the file.
struct PeerView {
  bool error = false;
  std::vector<PeerExport> exports;
  std::map<std::string, std::set<std::string>> imports, delay;  // upper-cased module -> names, "#ordinal"
};

// Runs tests/tree/pefile_tree.py once over all files.
std::map<std::string, PeerView> RunPefile(const std::vector<std::string>& files);

struct TreeView {
  bool opened = false;
  size_t nodes = 0;
  size_t controlLabels = 0;  // node texts holding a control byte (there must be none)
  bool pe64 = false;
  std::string statusText;  // what the tree put into the status bar (a stopped walk)
  struct Export {
    std::string label;
    uint64_t rva;         // the node's NodeHelper
    std::string address;  // the address text the label ends with for that RVA
  };
  std::vector<Export> exports;  // children of the filled Exports node, in tree order
  std::map<std::string, std::set<std::string>> imports, delay;  // in pefile's notation
};

// Opens the file as the CLI does (names kept decorated, not sorted), fills every
// lazy node and reads the Exports and Imports subtrees.
TreeView BuildTreeView(const std::string& path);

// "" when the two agree, else the first difference. Each pefile export must have a
// node with its exact label: "name (ordinal) (address)" and the export's RVA,
// "name (forwarder) (ordinal)" and no RVA for a forwarder, "(ordinal)..." when nameless.
std::string Compare(const TreeView& ours, const PeerView& peer);

}  // namespace tarvex::test
