// Global cross-references: the base relocations grouped by the address they hold, so
// that every place pointing at an address is listed without disassembling anything.
// For one address the group is completed by the code scan's references.
// TGlobalXrefForm shows the groups; `tarvex xref` prints them.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/CodeMap.h"
#include "analysis/RoutineStart.h"
#include "common/Settings.h"
#include "image/InputSource.h"

namespace tarvex::analysis {

enum class XrefSort { Name, Address, Count };

struct XrefReference {
  std::string label;
  uint64_t address = 0;
  int image = 0;  // 1 in a code section, 0 in another section, 2 outside every section
};

struct XrefGroup {
  std::string label;
  uint64_t value = 0;
  int image = 0;
  std::vector<XrefReference> references;
};

struct XrefRow {
  int level = 0;  // 0 a group, 1 a reference
  std::string text;
  uint64_t address = 0;
  int image = 0;
};

class GlobalXref {
 public:
  struct Options {
    bool suppressSingletons = false;
    XrefSort sort = XrefSort::Name;
    std::optional<uint64_t> single;  // one address: its group alone
    std::string captionName;         // the name the listing passes with it
  };

  GlobalXref(const image::InputSource& source, const common::Settings& settings, RoutineSymbols symbols = {});

  // False with Failure() set ("Unable to locate relocations." or "Unable to locate
  // relocation references.") when the window must close.
  bool Build(const Options& options);
  const std::string& Failure() const { return failure_; }
  const std::vector<XrefGroup>& Groups() const { return groups_; }
  const std::vector<XrefRow>& Rows() const { return rows_; }
  size_t References() const { return references_; }
  size_t Displayed() const { return displayed_; }
  std::string Caption() const;
  // "Current image view has been rebased at ADDRESS." or empty.
  std::string RebasedText() const;
  // Groups, then their references prefixed with "----", each line ended by CR LF.
  std::string CopyText() const;
  int Find(const std::string& text, int after) const;
  // "1 of 1 item." / "%d of %d items.": a reference's place among its group's.
  std::string PositionText(int row) const;
  bool IsCode(uint64_t va) const { return map_.IsCode(va); }
  // Whether address has a group of its own: a relocation holds it or code reaches it.
  static bool HasReferences(const image::InputSource& source, uint64_t address);

 private:
  std::string Address(uint64_t va) const { return AddressText(source_, settings_.formats, va); }
  int AppendPlace(uint64_t va, std::string& out) const;
  XrefGroup NewGroup(uint64_t value) const;
  XrefReference NewReference(uint64_t location) const;
  void MakeRows();

  const image::InputSource& source_;
  const common::Settings& settings_;
  RoutineSymbols symbols_;
  CodeMap map_;
  Options options_;
  std::string failure_;
  std::vector<XrefGroup> groups_;
  std::vector<XrefRow> rows_;
  size_t references_ = 0, displayed_ = 0;
  int64_t delta_ = 0;
};

}  // namespace tarvex::analysis
