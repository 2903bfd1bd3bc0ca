/*
 * Finds the image's first TYPELIB resource by walking the flat resource record list, loads it as a
 * type library, and builds a "COM Interface(s)" node. That node gets one child per interface or
 * dispinterface and, under each, one node per method text. Both levels are sorted by text when the
 * tree's sorted setting is 1, and kept in library order otherwise. InstallComSubtree only stores a
 * hook on the image tree; the branch is built when the tree calls that hook.
 */
#include "typelib/ComTree.h"

#include <algorithm>

#include "common/Corvane.h"
#include "common/QueryHeap.h"
#include "dumps/ViewNode.h"
#include "image/ImageHeaders.h"
#include "platform/typelib/TypeLib.h"
#include "typelib/DecompileTypeLib.h"

namespace tarvex::typelib {

namespace {

using namespace platform::typelib;

// The record list ends with one whose type, name id, text, RVA and size are all zero or null.
bool IsEndRecord(const CvResourceRecord& r) {
  return r.Type == 0 && r.NameId == 0 && r.Text == nullptr && r.DataRva == 0 && r.DataSize == 0;
}

// "Name(type name, ...)": the member's name first, so that views naming the item take
// the text up to "(".
std::string MemberText(const ITypeInfo& info, const FuncDesc& f) {
  std::vector<std::string> names;
  // Asks for the member name plus one name per parameter; names[0] is the member, names[p+1] is
  // parameter p, and fewer may come back.
  info.GetNames(f.memid, names, static_cast<unsigned>(f.cParams) + 1);
  std::string text = names.empty() ? std::string() : names[0];
  if (f.invkind == INVOKE_PROPERTYGET) text += " [get]";
  if (f.invkind == INVOKE_PROPERTYPUT || f.invkind == INVOKE_PROPERTYPUTREF) text += " [put]";
  text += "(";
  for (size_t p = 0; p < f.params.size(); ++p) {
    if (p) text += ", ";
    text += TypeText(info, f.params[p].tdesc);
    // A parameter without a returned name shows only its type, as in "Item [get](long index,
    // VARIANT)".
    if (p + 1 < names.size() && !names[p + 1].empty()) text += " " + names[p + 1];
  }
  return text + ")";
}

}  // namespace

std::optional<platform::ByteView> FirstTypeLibResource(const image::InputSource& source) {
  static const auto resourceList = CorvaneFn<CvGetResourceListFn>(CvOrdGetResourceList);
  const platform::ByteView view = dumps::NodeBytes(source);
  common::QueryHeap heap;
  // An empty image view makes no list call and so yields nullopt.
  const CvResourceRecord* records = view.Empty() ? nullptr : resourceList(view.Base(), heap.Heap(), 0);
  if (!records) return std::nullopt;
  bool inTypeLib = false;
  for (const CvResourceRecord* r = records; !IsEndRecord(*r); ++r) {
    // A level-1 record opens a resource type; the records after it, up to the next level-1 record,
    // belong to that type, and inTypeLib says whether that type is TYPELIB.
    if (r->Level == 1) {
      inTypeLib = r->Text && std::string(r->Text) == "TYPELIB";
      continue;
    }
    if (!inTypeLib) continue;
    auto off = image::RvaToOffset(view, source.SectionMapped, r->DataRva);
    // Only the first TYPELIB entry is tried: if its RVA does not map to a file offset, or its data
    // runs past the view, the result is nullopt even if a later entry would fit.
    if (!off || !view.Contains(*off, r->DataSize)) return std::nullopt;
    return platform::ByteView(view.Base() + *off, r->DataSize);
  }
  return std::nullopt;
}

image::TreeNode* AddComInterfaces(image::ImageTree& tree, image::TreeNode* parent) {
  auto bytes = FirstTypeLibResource(tree.Source());
  if (!bytes) return nullptr;
  std::unique_ptr<ITypeLib> lib = LoadTypeLib(*bytes, tree.Source().FileName);
  if (!lib) return nullptr;
  image::NodeTree& nodes = tree.Tree();
  image::TreeNode* root = nodes.Add(parent, "COM Interface(s)", image::MakeNodeData(image::NodeComInterfaces));
  struct Interface {
    std::string name;
    const ITypeInfo* info;
  };
  std::vector<Interface> interfaces;
  for (unsigned i = 0; i < lib->GetTypeInfoCount(); ++i) {
    const ITypeInfo* info = nullptr;
    TypeAttr attr;
    // Types whose info or attributes cannot be read are skipped rather than ending the walk.
    if (Failed(lib->GetTypeInfo(i, info)) || Failed(info->GetTypeAttr(attr))) continue;
    if (attr.typekind != TKIND_INTERFACE && attr.typekind != TKIND_DISPATCH) continue;
    Documentation doc;
    info->GetDocumentation(MEMBERID_NIL, doc);
    interfaces.push_back({doc.name, info});
  }
  // stable_sort keeps library order among interfaces of equal name.
  if (tree.Settings().sorted == 1)
    std::stable_sort(interfaces.begin(), interfaces.end(), [](auto& a, auto& b) { return a.name < b.name; });
  for (const Interface& it : interfaces) {
    image::TreeNode* node = nodes.Add(root, it.name, image::MakeNodeData(image::NodeComInterface));
    TypeAttr attr;
    it.info->GetTypeAttr(attr);
    std::vector<std::string> members;
    for (unsigned f = 0; f < attr.cFuncs; ++f) {
      FuncDesc desc;
      if (!Failed(it.info->GetFuncDesc(f, desc))) members.push_back(MemberText(*it.info, desc));
    }
    // Members sort by their whole text, which starts with the member name.
    if (tree.Settings().sorted == 1) std::stable_sort(members.begin(), members.end());
    // A method's address needs the object created, which only its platform can do:
    // the member nodes carry no RVA and offer no code views.
    for (const std::string& m : members) nodes.Add(node, m, image::MakeNodeData(image::NodeComMember));
  }
  return root;
}

void InstallComSubtree(image::ImageTree& tree) {
  // The hook drops the returned node, so an image without a readable type library adds nothing.
  tree.Extensions().addComSubtree = [](image::ImageTree& t, image::TreeNode* parent) { AddComInterfaces(t, parent); };
}

}  // namespace tarvex::typelib
