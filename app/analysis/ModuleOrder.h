// The predicted module load order: the DLLs an image pulls in, as a load/map tree (each
// module under its importer) or as an initialization order (dependencies first), with
// the image's delay-loaded DLLs listed apart. Names resolve as on Windows but on a Linux
// file system: case-insensitively, along the image's directory, the Windows system
// directory and PATH. TModuleOrderForm shows it; `tarvex modorder` prints it.
#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarvex::analysis {

struct ModuleOrderRow {
  int level = 0;
  std::string text;
};

class ModuleOrder {
 public:
  struct Options {
    bool initializationOrder = false;
    bool suppressMultipleLoads = true;
    std::string systemDirectory;  // where NTDLL and the system DLLs lie
    std::string path;             // the PATH variable, ":" between directories
  };

  // The system32 (PE32+) or syswow64 (PE32) folder of $WINEPREFIX, or of ~/.wine, when
  // one exists; else empty.
  static std::string DefaultSystemDirectory(bool pe32plus);

  // Builds the rows for the image at filePath.
  void Build(const std::string& filePath, const Options& options);
  const std::vector<ModuleOrderRow>& Rows() const { return rows_; }
  const std::string& Caption() const { return caption_; }
  // Caption, then every row indented by "---" per level, CR LF between lines.
  std::string CopyText() const;
  // The path a DLL name resolves to along the search path, or nullopt.
  std::optional<std::string> Resolve(const std::string& name);

 private:
  struct Imports {
    bool mapped = false;
    std::vector<std::string> names;
    std::vector<std::string> delayed;
  };
  Imports ReadImports(const std::string& path) const;
  std::optional<std::string> FindInDirectory(const std::string& directory, const std::string& name);
  bool Loaded(const std::string& path) const;
  void Process(const std::string& importer, const std::vector<std::string>& names, int level);
  void Add(int level, std::string text) { rows_.push_back({level, std::move(text)}); }

  Options options_;
  std::vector<std::string> searchPath_;
  std::map<std::string, std::map<std::string, std::string>> directories_;  // dir -> lower name -> name
  std::set<std::string> loaded_;
  std::vector<ModuleOrderRow> rows_;
  std::string caption_;
};

}  // namespace tarvex::analysis
