// The subroutine list: every code address that the code scan saw referred to, with the
// statements that refer to it, together with exports, debug symbols in code, the
// entries of virtual function tables, the image entry point and (PE32+) the
// function-table entries nothing else found. The Subroutines window and
// `tarvex subroutines` show it as a two-level tree.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "analysis/CodeMap.h"
#include "common/NumberFormats.h"
#include "image/InputSource.h"

namespace tarvex::analysis {

struct SubroutineCaller {
  std::string label;
  uint32_t sourceRva = 0;
  uint8_t category = 0;
};

struct Subroutine {
  std::string label;
  uint32_t rva = 0;
  uint8_t category = 0;  // of the instruction at the target; 0 when it cannot be decoded
  std::vector<SubroutineCaller> callers;
};

// What the symbol layer tells the list; every hook may be empty (no symbols).
struct SubroutineSymbols {
  // The debug symbol that starts exactly at an address.
  std::function<std::optional<std::string>(uint64_t va)> at;
  // The debug symbol that holds an address, with the displacement in its text.
  std::function<std::optional<std::string>(uint64_t va)> containing;
  // The document's debug symbols in list order: name and RVA.
  std::vector<std::pair<std::string, uint32_t>> list;
};

enum class SubroutineSort { Address, Name, Count };

// One row of the tree: a subroutine (level 0) or one of its callers (level 1).
struct SubroutineRow {
  int level = 0;
  std::string text;
  uint32_t rva = 0;
  int image = 1;  // 0 jump, 1 call, 2 other
};

class SubroutineList {
 public:
  struct Options {
    bool includeExports = false;
    bool suppressSymbols = false;
    SubroutineSort sort = SubroutineSort::Address;
  };
  // Builds the list from the document's code-scan references and the image.
  SubroutineList(image::InputSource& source, const common::NumberFormats& formats, const Options& options,
                 const SubroutineSymbols& symbols = {});

  const std::vector<Subroutine>& Entries() const { return entries_; }
  // Where code lies in the image the list was built for.
  const CodeMap& Map() const { return map_; }
  size_t Statements() const { return statements_; }
  // "N Subroutines Discovered By M Statements and K Debug Symbols ..." as the window's caption.
  std::string Caption() const;
  // The tree in order: each subroutine, then its callers sorted by label.
  const std::vector<SubroutineRow>& Rows() const { return rows_; }
  // "&Save To File...": each row on its own line, callers prefixed with "----".
  std::string SaveText() const;
  // Find: the first row after `after` whose text holds the text (any case), among
  // subroutines (scope 0, "Callees"), callers (1, "Callers") or both (2, "Any"); -1 none.
  int Find(const std::string& text, int scope, int after) const;
  // The rebased-view line of the status bar, empty when the view is not rebased.
  std::string RebasedText() const;

 private:
  std::string Address(uint64_t va) const;
  std::string SectionName(uint64_t va) const;
  std::string Braced(uint64_t va) const;  // "{address}" or "{address [section]}"
  uint8_t CategoryAt(uint64_t va, uint64_t* jumpTarget = nullptr) const;
  void MakeRows();

  image::InputSource& source_;
  const common::NumberFormats& formats_;
  Options options_;
  SubroutineSymbols symbols_;  // a copy: callers may pass a temporary
  CodeMap map_;
  uint64_t base_ = 0;
  std::vector<Subroutine> entries_;
  size_t statements_ = 0, tables_ = 0;
  std::vector<SubroutineRow> rows_;
};

}  // namespace tarvex::analysis
