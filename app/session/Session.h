// The user's work on one input file, as a session keeps it: the favourite nodes, and
// the records of the remarks and renamed variables the main window owns. Also the
// tree lookups a session restores its windows by, and the texts it reports.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/RemarkList.h"
#include "analysis/Variables.h"
#include "image/ImageTree.h"
#include "session/SessionFile.h"

namespace tarvex::session {

struct Favorite {
  uint8_t nodeType = 0;  // the low 7 bits of the node's NodeType
  std::string text;      // at most 255 characters
  bool operator==(const Favorite&) const = default;
};

class FavoriteList {
 public:
  static constexpr size_t kTextMax = 255;
  // Adds unless a favourite with the same text and type exists; false then.
  bool Add(uint8_t nodeType, std::string text);
  bool Remove(const Favorite& favorite);
  const std::vector<Favorite>& Items() const { return items_; }
  void Clear() { items_.clear(); }

 private:
  std::vector<Favorite> items_;
};

// The records of the three lists, in the order a session writes them: the remarks,
// the favourites, the renamed variables.
std::vector<SessionItem> ListItems(const analysis::RemarkList& remarks, const FavoriteList& favorites,
                                   const analysis::VariableRenames& renames);
// Adds a remark, favourite or renamed-variable record to its list; false for the
// other kinds.
bool RestoreListItem(const SessionItem& item, analysis::RemarkList& remarks, FavoriteList& favorites,
                     analysis::VariableRenames& renames);

// The index of node in the tree's flat (pre-)order; nullopt when it is not in the tree.
std::optional<int32_t> NodeIndex(const image::NodeTree& tree, const image::TreeNode* node);
// The node at a flat index, or null past the tree.
image::TreeNode* NodeAt(const image::NodeTree& tree, int64_t index);
// The first node in tree order with this type and text; null when there is none.
image::TreeNode* FindNode(const image::NodeTree& tree, uint8_t nodeType, const std::string& text);
// Whether a node of this type may carry a window of a node kind (the type check of
// the restore); kinds without a check accept any node.
bool NodeFitsKind(uint8_t kind, uint8_t nodeType);

// A session counts a node's index with every lazy subtree (Exports, Debug Symbols,
// .NET) before it filled, so that an index saved from a tree the user had expanded
// names the same node in a fresh one. SessionNodeIndex fills those subtrees and
// answers the index; nullopt when the node is not in the tree.
std::optional<int32_t> SessionNodeIndex(image::ImageTree& tree, const image::TreeNode* node);
// The node a node kind names, counted the same way. Null, with the reason in
// *problem, when the index lies past the tree or on a node of another type.
image::TreeNode* ResolveNode(image::ImageTree& tree, const SessionItem& item, std::string* problem);
// The favourite's node, filling lazy subtrees when it is not found at first.
image::TreeNode* FindFavorite(image::ImageTree& tree, const Favorite& favorite);

// The save dialog's proposed name: the input file's name with its extension replaced
// by ".TXS", or "*.TXS" without an input file.
std::string ProposedSessionName(const std::string& inputPath);

// A header for the open image: version 4, the creation moment, the TimeDateStamp, the
// load address and the input path.
SessionHeader NewHeader(const image::InputSource& source, int64_t unixSeconds);
// The image's TimeDateStamp (0 without a PE image).
uint32_t ImageTimeDateStamp(const image::InputSource& source);

// What a load came to, for the last status panel (first match wins).
struct LoadOutcome {
  bool sessionFound = false;
  bool imageLoaded = false;
  uint32_t declaredItems = 0;
  size_t restoredItems = 0;
  bool stampDiffers = false;
  std::string creation;  // CreationText of the header
};
std::string LoadReport(const LoadOutcome& outcome);

// Whether the image differs from the one the session was saved on: a version-3 or
// later header with a TimeDateStamp other than the image's.
bool StampDiffers(const SessionHeader& header, uint32_t imageStamp);

}  // namespace tarvex::session
