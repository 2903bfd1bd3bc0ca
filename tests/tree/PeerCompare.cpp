/*
 * Reads a set of files two ways and compares them: once through the python3 pefile script, whose
 * line-based output RunPefile parses into one PeerView per file, and once through the image tree,
 * which BuildTreeView walks into a TreeView. Compare takes one view of each kind for the same file
 * and returns the first difference, or an empty string when they agree. Both sides write import
 * names the same way, with "#" before an ordinal, and pefile's module names are upper-cased to
 * match the tree's labels, so the import maps can be compared with ==. Exports are matched by
 * rebuilding the tree's exact label from pefile's fields.
 */
#include "PeerCompare.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <unordered_map>

#include "common/LabelText.h"
#include "image/ImageTree.h"

namespace tarvex::test {

namespace {

std::string Upper(std::string s) { return image::UpperCase(std::move(s)); }

// Keeps the previous text as well as the latest one, so BuildTreeView can fall back to the text
// shown before the load's final notice.
class RecordingSink : public image::StatusSink {
 public:
  std::string text, before;
  void SetStatusText(const std::string& t) override {
    before = text;
    text = t;
  }
};

// "NAME - 3 items" -> NAME; " (DelayLoad)" is taken off and reported.
std::string ModuleOf(const std::string& label, bool& delay) {
  // rfind takes the last " - ", so a module name that itself holds " - " keeps it; with no
  // separator, npos makes substr keep the whole label. For example, "SHLWAPI.DLL (DelayLoad) - 2
  // items" becomes "SHLWAPI.DLL (DelayLoad)", then the tag is stripped to give "SHLWAPI.DLL" with
  // delay set to true.
  std::string m = label.substr(0, label.rfind(" - "));
  const std::string tag = " (DelayLoad)";
  delay = m.size() >= tag.size() && m.compare(m.size() - tag.size(), tag.size(), tag) == 0;
  if (delay) m.resize(m.size() - tag.size());
  return m;
}

bool AllDigits(const std::string& s) {
  // '-' is accepted as well, so a negative number's text also counts as digits; an empty string
  // does not.
  return !s.empty() && s.find_first_not_of("0123456789-") == std::string::npos;
}

// Keeps a failure message short: each module name is cut to 40 characters, and at most eight names
// of up to 40 characters are shown before "..." (the check fires on the ninth name).
std::string Describe(const std::map<std::string, std::set<std::string>>& m) {
  std::string out;
  for (const auto& [module, names] : m) {
    out += module.substr(0, 40) + "{";
    size_t shown = 0;
    for (const auto& n : names) {
      if (shown++ == 8) {
        out += "...";
        break;
      }
      out += n.substr(0, 40) + ",";
    }
    out += "} ";
  }
  return out;
}

}  // namespace

// The script's whole output is read before parsing. If popen fails, the result is an empty map, so
// every file then has no PeerView.
std::map<std::string, PeerView> RunPefile(const std::vector<std::string>& files) {
  std::map<std::string, PeerView> views;
  std::string command = "/usr/bin/python3 " + std::string(TARVEX_SOURCE_ROOT) + "/tests/tree/pefile_tree.py";
  for (const auto& f : files) command += " '" + f + "'";
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return views;
  std::string out;
  std::array<char, 65536> buffer;
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), p)) > 0) out.append(buffer.data(), n);
  ::pclose(p);
  std::istringstream in(out);
  std::string line;
  PeerView* current = nullptr;
  while (std::getline(in, line)) {
    // A "FILE <path>" line starts the view for that path; lines that come before any FILE line are
    // dropped.
    if (line.rfind("FILE ", 0) == 0) {
      current = &views[line.substr(5)];
      continue;
    }
    if (!current) continue;
    if (line.rfind("ERROR ", 0) == 0) {
      current->error = true;
    } else if (line.rfind("EXPORT ", 0) == 0) {
      std::istringstream f(line.substr(7));
      std::string ordinal, name, forwarder, rva;
      std::getline(f, ordinal, '\t');
      std::getline(f, name, '\t');
      std::getline(f, forwarder, '\t');
      std::getline(f, rva);
      // EXPORT fields are tab-separated: the ordinal in decimal, the name, the forwarder, and the
      // RVA in hex, with "-" meaning empty. For example, "5\tFoo\t-\t1000" gives ordinal 5, name
      // "Foo", no forwarder and RVA 0x1000.
      current->exports.push_back({static_cast<int>(static_cast<uint32_t>(std::strtoull(ordinal.c_str(), nullptr, 10))),
                                  name == "-" ? "" : name, forwarder == "-" ? "" : forwarder,
                                  static_cast<uint32_t>(std::strtoull(rva.c_str(), nullptr, 16))});
    } else {
      // IMPORT and DELAY lines are "module<TAB>name". The module is upper-cased and the line is
      // skipped if it has no tab; lines with any other prefix are ignored.
      bool delay = line.rfind("DELAY ", 0) == 0;
      if (!delay && line.rfind("IMPORT ", 0) != 0) continue;
      std::string rest = line.substr(delay ? 6 : 7);
      size_t tab = rest.find('\t');
      if (tab == std::string::npos) continue;
      (delay ? current->delay : current->imports)[Upper(rest.substr(0, tab))].insert(rest.substr(tab + 1));
    }
  }
  return views;
}

// Uses default Settings and sort mode 0 with decorated names, so the labels carry raw names in
// table order.
TreeView BuildTreeView(const std::string& path) {
  TreeView view;
  common::Settings settings;
  image::InputSource source;
  RecordingSink status;
  image::UserPrompt prompt;
  image::ImageTree tree(source, settings, status, prompt);
  tree.SetDecorated(true);
  tree.SetSortModeOnly(0, false);
  source.FileName = path;
  image::LoadResult loaded = tree.LoadInputFile();
  view.opened = loaded.opened;
  view.pe64 = source.Is64Bit;
  // The notice of a truncated file is no stopped walk; it comes last in the load.
  if (!loaded.statusText.empty() && status.text == loaded.statusText) status.text = status.before;
  tree.FillAllLazyNodes();
  view.nodes = tree.Tree().Count();
  tree.Tree().ForEach([&](image::TreeNode* n) {
    view.controlLabels += common::HasControlByte(n->Text()) ? 1 : 0;
    return true;
  });
  // Holds the last status text, or the one before it when the last was the load's own truncation
  // notice, so that only a stopped walk is reported here.
  view.statusText = status.text;
  const auto& f = settings.formats;
  if (image::TreeNode* exports = tree.Tree().FindFirstNodeOfType(image::NodeExports)) {
    for (size_t i = 0; i < exports->ChildCount(); ++i) {
      const image::TreeNode* e = exports->Child(i);
      uint64_t rva = e->Data.NodeHelper;
      // Symbol lists show RVAs by default.
      std::string address = "(" + (source.Is64Bit ? f.Hex16(rva) : f.Hex8(rva)) + ")";
      view.exports.push_back({e->Text(), rva, address});
    }
  }
  if (image::TreeNode* imports = tree.Tree().FindFirstNodeOfType(image::NodeImports)) {
    for (size_t i = 0; i < imports->ChildCount(); ++i) {
      const image::TreeNode* module = imports->Child(i);
      bool delay = false;
      std::string name = ModuleOf(module->Text(), delay);
      auto& names = (delay ? view.delay : view.imports)[name];
      for (size_t j = 0; j < module->ChildCount(); ++j) {
        std::string n = module->Child(j)->Text();
        // An import by ordinal is labelled with bare digits in a normal module and as "(12)" in a
        // delay module; both become "#12", which is how pefile writes it.
        if (!delay && AllDigits(n)) n = "#" + n;
        if (delay && n.size() > 2 && n.front() == '(' && n.back() == ')' && AllDigits(n.substr(1, n.size() - 2)))
          n = "#" + n.substr(1, n.size() - 2);
        names.insert(n);
      }
    }
  }
  tree.CloseFile();
  return view;
}

namespace {

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// The label the tree makes of a named export of pefile's, with the RVA its node holds.
std::pair<std::string, uint64_t> NamedLabel(const PeerExport& e, bool pe64) {
  // Static default Settings give the same RVA formatting as the default Settings used in
  // BuildTreeView.
  static const common::Settings defaults;  // symbol lists show RVAs
  constexpr size_t kMaxLabel = 255;
  const std::string ordinal = "(" + std::to_string(e.ordinal) + ")";
  const auto& f = defaults.formats;
  // Starts with the forwarder label and an RVA of 0; when there is no forwarder, this is replaced
  // by "name (ordinal) (address)" with the export's RVA. Long labels are cut to 255 characters.
  std::pair<std::string, uint64_t> label{e.name + " (" + e.forwarder + ") " + ordinal, 0};
  if (e.forwarder.empty()) label = {e.name + " " + ordinal + " (" + (pe64 ? f.Hex16(e.rva) : f.Hex8(e.rva)) + ")", e.rva};
  if (label.first.size() > kMaxLabel) label.first.resize(kMaxLabel);
  return label;
}

// Whether a node is the one the tree makes of a nameless export of pefile's.
bool MatchesNameless(const TreeView::Export& node, const PeerExport& e) {
  // The RVAs must agree first. A nameless forwarder matches a label that begins "(ord) forwarded
  // to <text>". Any other nameless export matches exactly "(ord) <address>", or a label that
  // begins "(ord) from debug symbols ".
  const std::string ordinal = "(" + std::to_string(e.ordinal) + ")";
  if (node.rva != e.rva) return false;
  if (!e.forwarder.empty()) return StartsWith(node.label, ordinal + " forwarded to " + e.forwarder);
  return node.label == ordinal + " " + node.address || StartsWith(node.label, ordinal + " from debug symbols ");
}

}  // namespace

// A file that pefile refused counts as agreement. A multimap is used because labels can repeat, so
// a named export is found when any node with that label also has its RVA. Once every pefile export
// is found, the node count must still be equal, which catches extra nodes. The import maps and the
// delay-import maps are compared last.
std::string Compare(const TreeView& ours, const PeerView& peer) {
  if (peer.error) return {};
  std::unordered_multimap<std::string, const TreeView::Export*> byLabel;
  for (const TreeView::Export& node : ours.exports) byLabel.emplace(node.label, &node);
  for (const PeerExport& e : peer.exports) {
    bool found = false;
    if (!e.name.empty()) {
      auto [label, rva] = NamedLabel(e, ours.pe64);
      auto range = byLabel.equal_range(label);
      // The init-capture copies rva, because before C++20 a structured binding cannot be captured
      // directly.
      found = std::any_of(range.first, range.second, [&, rva = rva](const auto& it) { return it.second->rva == rva; });
    } else {
      found = std::any_of(ours.exports.begin(), ours.exports.end(),
                          [&](const TreeView::Export& node) { return MatchesNameless(node, e); });
    }
    if (!found) return "export (" + std::to_string(e.ordinal) + ") " + e.name + " " + e.forwarder + " missing";
  }
  if (ours.exports.size() != peer.exports.size())
    return "exports: " + std::to_string(ours.exports.size()) + " nodes, pefile " + std::to_string(peer.exports.size());
  if (ours.imports != peer.imports) return "imports: ours " + Describe(ours.imports) + "pefile " + Describe(peer.imports);
  if (ours.delay != peer.delay) return "delay: ours " + Describe(ours.delay) + "pefile " + Describe(peer.delay);
  return {};
}

}  // namespace tarvex::test
