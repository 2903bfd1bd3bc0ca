// One open file with its tree, for callers without a main window (the CLI, tests,
// benchmarks): the InputSource, an ImageTree over it, and sinks that answer with
// defaults (no progress, every question Yes).
#pragma once
#include <string>

#include "analysis/CodeScan.h"
#include "common/Settings.h"
#include "dotnet/DotNetTree.h"
#include "image/ImageTree.h"
#include "typelib/ComTree.h"
#include "symbols/DebugSymbols.h"

namespace tarvex::image {

class ImageDocument {
 public:
  explicit ImageDocument(const common::Settings& settings) : tree(source, settings, status, prompt) {
    analysis::InstallCodeScan(tree);
    dotnet::InstallDotNet(tree);
    typelib::InstallComSubtree(tree);
    symbols::InstallDebugSymbols(tree);
  }
  ~ImageDocument() { tree.CloseFile(); }
  ImageDocument(const ImageDocument&) = delete;
  ImageDocument& operator=(const ImageDocument&) = delete;

  // Opens path as an interactive open does (LoadInputFile with the initial actions).
  LoadResult Open(const std::string& path) {
    source.FileName = path;
    return tree.LoadInputFile();
  }

  InputSource source;
  StatusSink status;
  UserPrompt prompt;
  ImageTree tree;
};

}  // namespace tarvex::image
