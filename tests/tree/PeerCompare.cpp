#include "PeerCompare.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "image/ImageTree.h"

namespace tarvex::test {

namespace {

std::string Upper(std::string s) { return image::UpperCase(std::move(s)); }

// Control characters and '%' as %NN, the way pefile_tree.py writes them.
std::string Escape(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 || c == '%') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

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
  std::string m = label.substr(0, label.rfind(" - "));
  const std::string tag = " (DelayLoad)";
  delay = m.size() >= tag.size() && m.compare(m.size() - tag.size(), tag.size(), tag) == 0;
  if (delay) m.resize(m.size() - tag.size());
  return m;
}

bool AllDigits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789-") == std::string::npos;
}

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
    if (line.rfind("FILE ", 0) == 0) {
      current = &views[line.substr(5)];
      continue;
    }
    if (!current) continue;
    if (line.rfind("ERROR ", 0) == 0) {
      current->error = true;
    } else if (line.rfind("EXPORT ", 0) == 0) {
      std::istringstream f(line.substr(7));
      std::string ordinal, name, forwarder;
      std::getline(f, ordinal, '\t');
      std::getline(f, name, '\t');
      std::getline(f, forwarder);
      current->exports.push_back({static_cast<int>(static_cast<uint32_t>(std::strtoull(ordinal.c_str(), nullptr, 10))), name == "-" ? "" : name, forwarder == "-" ? "" : forwarder});
    } else {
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
  // The notice of a truncated file is no stopped walk; it comes last in the load.
  if (!loaded.statusText.empty() && status.text == loaded.statusText) status.text = status.before;
  tree.FillAllLazyNodes();
  view.nodes = tree.Tree().Count();
  view.statusText = status.text;
  if (image::TreeNode* exports = tree.Tree().FindFirstNodeOfType(image::NodeExports))
    for (size_t i = 0; i < exports->ChildCount(); ++i) view.exports.push_back(Escape(exports->Child(i)->Text()));
  if (image::TreeNode* imports = tree.Tree().FindFirstNodeOfType(image::NodeImports)) {
    for (size_t i = 0; i < imports->ChildCount(); ++i) {
      const image::TreeNode* module = imports->Child(i);
      bool delay = false;
      std::string name = Escape(ModuleOf(module->Text(), delay));
      auto& names = (delay ? view.delay : view.imports)[name];
      for (size_t j = 0; j < module->ChildCount(); ++j) {
        std::string f = Escape(module->Child(j)->Text());
        if (!delay && AllDigits(f)) f = "#" + f;
        if (delay && f.size() > 2 && f.front() == '(' && f.back() == ')' && AllDigits(f.substr(1, f.size() - 2)))
          f = "#" + f.substr(1, f.size() - 2);
        names.insert(f);
      }
    }
  }
  tree.CloseFile();
  return view;
}

std::string Compare(const TreeView& ours, const PeerView& peer) {
  if (peer.error) return {};
  for (const PeerExport& e : peer.exports) {
    std::string ordinal = "(" + std::to_string(e.ordinal) + ")";
    bool found = false;
    for (const std::string& label : ours.exports) {
      if (label.find(ordinal) == std::string::npos) continue;
      if (!e.name.empty() && label.rfind(e.name + " (", 0) != 0) continue;
      if (e.name.empty() && label.rfind(ordinal, 0) != 0) continue;
      if (!e.forwarder.empty() && label.find(e.forwarder) == std::string::npos) continue;
      found = true;
      break;
    }
    if (!found) return "export " + ordinal + " " + e.name + " " + e.forwarder + " missing";
  }
  if (ours.exports.size() != peer.exports.size())
    return "exports: " + std::to_string(ours.exports.size()) + " nodes, pefile " + std::to_string(peer.exports.size());
  if (ours.imports != peer.imports) return "imports: ours " + Describe(ours.imports) + "pefile " + Describe(peer.imports);
  if (ours.delay != peer.delay) return "delay: ours " + Describe(ours.delay) + "pefile " + Describe(peer.delay);
  return {};
}

}  // namespace tarvex::test
