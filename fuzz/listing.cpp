// Fuzzes the disassembly listing over whole files: every entry-point, section and
// export listing (a few hundred statements each, routines in analyze or extended
// analyze mode) built and drawn in full, with the
// option set taken from the last input byte (so that whole files seed it). The listing
// written without records (tarvex disasm) must equal the window's lines.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "analysis/Disassembly.h"
#include "image/ImageDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarvex;
  if (size < 2) return 0;
  const uint8_t flags = data[size - 1];
  --size;
  // The document opens files; the input goes to one of this process's own.
  static const std::string path = "/tmp/fuzz-listing-" + std::to_string(::getpid()) + ".exe";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  common::Settings settings;
  settings.noiseBytes = flags & 1;
  settings.embedSymbols = flags & 2;
  settings.objCode = flags & 4;
  settings.dumpbinMode = flags & 8;
  settings.hexStyle = (flags >> 4) & 3;
  settings.jumpTarget = true;
  settings.enableZeroReg = true;
  image::ImageDocument doc(settings);
  doc.Open(path);
  if (!doc.source.Image) return 0;
  static tools::ErrorTable errors = [] {
    tools::ErrorTable t;
    t.LoadResource(true);
    return t;
  }();
  analysis::RemarkList remarks;
  analysis::Disassembly d(doc.source, settings, &errors, &remarks);
  analysis::Disassembly written(doc.source, settings, &errors, &remarks);
  if (flags & 0x40) d.Options().hideOffsets = written.Options().hideOffsets = true;
  // Routines open in analyze mode (the setting's default); the high bit follows calls too.
  if (flags & 0x80) d.Options().extendedAnalyze = written.Options().extendedAnalyze = true;
  // Odd-sized inputs name the variables of routines without a frame too.
  if (size & 1) d.Options().forceVariables = written.Options().forceVariables = true;
  analysis::VariableRenames renames;
  d.SetVariableRenames(&renames);
  written.SetVariableRenames(&renames);
  int listings = 0;
  for (image::TreeNode* n = doc.tree.Tree().First(); n && listings < 12; n = n->Next()) {
    const uint8_t t = n->Data.NodeType;
    if (t != image::NodeOptionalHeader && t != image::NodeSection && t != image::NodeExportFunction) continue;
    if (!d.OpenNode(n)) continue;
    ++listings;
    d.SetRequestedCount(400);
    d.Build();
    if (written.OpenNode(n)) {
      written.SetRequestedCount(400);
      std::string text, lines;
      written.BuildAndWrite([&](std::string_view part) { text += part; });
      for (size_t i = 0; i < d.LineCount(); ++i) lines += d.DisplayText(i) + "\n";
      if (text != lines) __builtin_trap();
    }
    for (size_t i = 0; i < d.LineCount(); ++i) {
      (void)d.DrawText(i);
      (void)d.Colours(i);
      (void)d.TargetPopup(i);
      (void)d.BranchTargets(i);
    }
    const std::vector<analysis::VariableRow> rows = d.VariableRows();
    (void)d.CopyVariables();
    if (!rows.empty()) {
      d.HighlightVariable(rows.front());
      d.RenameVariable(rows.front(), "renamed");
    }
    if (d.LineCount()) {
      const int middle = static_cast<int>(d.LineCount() / 2);
      (void)d.PathTo(middle);
      d.ToggleShortestPath(middle);
      (void)d.LocateReturn(0);
      (void)d.LocateStartingAddress();
      d.ClickLine(static_cast<int>(d.LineCount() / 2));
      (void)d.Adjust(1);
      (void)d.Navigate(d.Line(d.LineCount() - 1).target);
    }
  }
  return 0;
}
