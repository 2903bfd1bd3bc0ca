/*
 * Keeps the favourite list, turns the remark, favourite and renamed-variable lists into session
 * items and back, and finds the tree nodes that saved items name. Nodes are named by their flat
 * pre-order index, counted as if every lazy subtree before them were filled. SessionNodeIndex
 * fills those subtrees before counting when saving, and ResolveNode fills them before looking up
 * on restore, so both sides count the same nodes. Favourites are found by type and text instead.
 * The remaining functions build a new session header and the status texts of a load.
 */
#include "session/Session.h"

#include <algorithm>

#include "image/ImageHeaders.h"

namespace tarvex::session {

bool FavoriteList::Add(uint8_t nodeType, std::string text) {
  // Text is cut to 255 characters and the type to its low 7 bits before the duplicate check. Two
  // texts that differ only past the limit therefore count as one favourite.
  if (text.size() > kTextMax) text.resize(kTextMax);
  Favorite f{static_cast<uint8_t>(nodeType & 0x7F), std::move(text)};
  if (std::find(items_.begin(), items_.end(), f) != items_.end()) return false;
  items_.push_back(std::move(f));
  return true;
}

bool FavoriteList::Remove(const Favorite& favorite) {
  auto it = std::find(items_.begin(), items_.end(), favorite);
  if (it == items_.end()) return false;
  items_.erase(it);
  return true;
}

std::vector<SessionItem> ListItems(const analysis::RemarkList& remarks, const FavoriteList& favorites,
                                   const analysis::VariableRenames& renames) {
  std::vector<SessionItem> items;
  // Each kind keeps its payload in the item's address: the remark's address, the favourite's node
  // type, or the routine of a renamed variable, whose offset goes into value.
  for (const auto& [address, text] : remarks.Items()) {
    SessionItem item;
    item.kind = KindRemark;
    item.SetAddress(address);
    item.text = text;
    items.push_back(std::move(item));
  }
  for (const Favorite& f : favorites.Items()) {
    SessionItem item;
    item.kind = KindFavorite;
    item.SetAddress(f.nodeType);
    item.text = f.text;
    items.push_back(std::move(item));
  }
  for (const analysis::VariableRename& r : renames.Items()) {
    SessionItem item;
    item.kind = KindRenamedVariable;
    item.value = static_cast<int32_t>(r.offset);
    item.SetAddress(r.routine);
    item.text = r.name;
    items.push_back(std::move(item));
  }
  return items;
}

bool RestoreListItem(const SessionItem& item, analysis::RemarkList& remarks, FavoriteList& favorites,
                     analysis::VariableRenames& renames) {
  switch (item.Kind()) {
    case KindRemark: remarks.Add(item.Address(), item.text); return true;
    // The type is masked again because a stored address may carry higher bits.
    case KindFavorite: favorites.Add(static_cast<uint8_t>(item.Address() & 0x7F), item.text); return true;
    case KindRenamedVariable: renames.Set(item.Address(), item.value, item.text); return true;
    default: return false;
  }
}

// ForEach stops when the callback returns false, so counting ends at the first match and i counts
// only the nodes before it.
std::optional<int32_t> NodeIndex(const image::NodeTree& tree, const image::TreeNode* node) {
  if (!node) return std::nullopt;
  int32_t i = 0;
  std::optional<int32_t> found;
  tree.ForEach([&](image::TreeNode* n) {
    if (n == node) {
      found = i;
      return false;
    }
    ++i;
    return true;
  });
  return found;
}

image::TreeNode* NodeAt(const image::NodeTree& tree, int64_t index) {
  if (index < 0) return nullptr;
  image::TreeNode* found = nullptr;
  int64_t i = 0;
  tree.ForEach([&](image::TreeNode* n) {
    // The post-increment compares each node's own index, so index 0 is the first node visited.
    if (i++ == index) {
      found = n;
      return false;
    }
    return true;
  });
  return found;
}

image::TreeNode* FindNode(const image::NodeTree& tree, uint8_t nodeType, const std::string& text) {
  image::TreeNode* found = nullptr;
  tree.ForEach([&](image::TreeNode* n) {
    // Only the low 7 bits of the node's type are compared, matching how favourites store it.
    if ((n->Data.NodeType & 0x7F) != nodeType || n->Text() != text) return true;
    found = n;
    return false;
  });
  return found;
}

bool NodeFitsKind(uint8_t kind, uint8_t t) {
  switch (kind) {
    case KindFileHeader: return t == image::NodeFileHeader;
    case KindOptionalHeader: return t == image::NodeOptionalHeader;
    case KindSectionHeader: return t == image::NodeSection;
    case KindExportFunction: return t == image::NodeExportFunction;
    case KindDebugEntry: return t == image::NodeDebugEntry;
    case KindResourceGroup: return t == image::NodeResourceGroup;
    case KindResourceItem: return t == image::NodeResourceItem;
    case KindImportFunction: return t == image::NodeImportFunction;
    case KindDosHeader: return t == image::NodeDosHeader;
    // Odl windows may sit on a resource item or on a type library node.
    case KindOdl: return t == image::NodeResourceItem || t == image::NodeTypeLib;
    case KindSeparateDebugHeader: return t == image::NodeSeparateDebugHeader;
    default: return true;
  }
}

namespace {

// Fills the lazy nodes that lie before flat index `before`, first to last, so that the
// index counts the same nodes however far the user had expanded the tree.
void FillLazyNodesBefore(image::ImageTree& tree, int64_t before) {
  std::vector<const image::TreeNode*> tried;
  // Each pass rescans from the root, because filling a node inserts children and shifts the
  // indices after it. A pass fills the first unfilled lazy node among the first `before` nodes,
  // and the loop ends once a pass finds none that has not been tried.
  for (;;) {
    image::TreeNode* lazy = nullptr;
    int64_t i = 0;
    tree.Tree().ForEach([&](image::TreeNode* n) {
      if (i++ >= before) return false;
      if (!tree.IsLazyUnfilled(n) || std::find(tried.begin(), tried.end(), n) != tried.end()) return true;
      lazy = n;
      return false;
    });
    if (!lazy) return;
    tried.push_back(lazy);  // a node that stays unfilled is not tried again
    tree.InitializeLazyNode(lazy);
  }
}

}  // namespace

std::optional<int32_t> SessionNodeIndex(image::ImageTree& tree, const image::TreeNode* node) {
  std::optional<int32_t> index = NodeIndex(tree.Tree(), node);
  if (!index) return std::nullopt;
  // The first index only bounds which lazy nodes to fill; the node is counted again after they are
  // filled.
  FillLazyNodesBefore(tree, *index);
  return NodeIndex(tree.Tree(), node);
}

image::TreeNode* ResolveNode(image::ImageTree& tree, const SessionItem& item, std::string* problem) {
  image::TreeNode* node = nullptr;
  // A negative value names no node and falls through to the problem text.
  if (item.value >= 0) {
    FillLazyNodesBefore(tree, item.value);
    node = NodeAt(tree.Tree(), item.value);
  }
  if (node && NodeFitsKind(item.Kind(), node->Data.NodeType)) return node;
  if (problem) {
    const char* name = KindName(item.Kind());
    *problem = std::string(name ? name : "?") + " window: node " + std::to_string(item.value) +
               (node ? " is of another type" : " lies past the tree");
  }
  return nullptr;
}

image::TreeNode* FindFavorite(image::ImageTree& tree, const Favorite& favorite) {
  if (image::TreeNode* n = FindNode(tree.Tree(), favorite.nodeType, favorite.text)) return n;
  // Filling every lazy subtree waits until the quick search has failed.
  tree.FillAllLazyNodes();
  return FindNode(tree.Tree(), favorite.nodeType, favorite.text);
}

std::string ProposedSessionName(const std::string& inputPath) {
  if (inputPath.empty()) return "*.TXS";
  // Without a slash, npos + 1 wraps to 0 and the whole path is the name. Only the last dot is cut,
  // so "/bin/app.tar.exe" gives "app.tar.TXS" and ".hidden" gives ".TXS".
  std::string name = inputPath.substr(inputPath.find_last_of('/') + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return name + ".TXS";
}

uint32_t ImageTimeDateStamp(const image::InputSource& source) {
  return source.Image ? image::GetTimeDateStamp(source.ImageView()) : 0;
}

SessionHeader NewHeader(const image::InputSource& source, int64_t unixSeconds) {
  SessionHeader h;
  StampCreation(h, unixSeconds);
  h.timeDateStamp = ImageTimeDateStamp(source);
  h.loadAddressLow = static_cast<uint32_t>(source.LoadAddress);
  h.loadAddressHigh = static_cast<uint32_t>(source.LoadAddress >> 32);
  // A zero load address is stored as 1 in the old field, which SessionHeader::LoadAddress reads
  // back as 0.
  h.oldLoadAddress = source.LoadAddress ? static_cast<uint32_t>(source.LoadAddress) : 1;
  h.inputPath = source.FileName;
  return h;
}

bool StampDiffers(const SessionHeader& header, uint32_t imageStamp) {
  auto stored = header.TimeDateStamp();
  // Headers older than version 3 have no stamp and never differ.
  return stored && *stored != imageStamp;
}

std::string LoadReport(const LoadOutcome& o) {
  // The checks run in order, so a missing image hides every other outcome.
  if (!o.imageLoaded) return "Unable to map the source file.";
  if (!o.sessionFound) return "Session file not found.";
  if (o.declaredItems == 0) return "Unknown session file version numaber.";
  if (o.restoredItems < o.declaredItems) return "Not all windows could be opened.";
  if (o.stampDiffers) return "Possible executable version mismatch.";
  return "Session file created on " + o.creation + " was successfully opened.";
}

}  // namespace tarvex::session
