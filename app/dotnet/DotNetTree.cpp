/*
 * Builds the .NET branch of the structure tree in two steps. While the image tree is built, a
 * ".NET MetaData" node with a placeholder child is added for an image with a CLR header whose
 * metadata opens; when that node is filled, BranchBuilder walks the metadata engine's enumerations
 * into group and item nodes. Each item node carries its token, which TypeDefs, AssemblyRefs and
 * ModuleRefs read back from NodeHelper to enumerate its children. Each step opens its own metadata
 * scope, and BranchBuilder fetches both import interfaces in its constructor, inside that scope.
 */
#include "dotnet/DotNetTree.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/Corvane.h"
#include "corvane/Metadata.h"
#include "dotnet/DotNetResources.h"
#include "dotnet/MetadataScopeGuard.h"
#include "image/ImageTree.h"
#include "platform/metadata/ClrImage.h"

namespace tarvex::dotnet {
namespace {

using image::ImageTree;
using image::MakeNodeData;
using image::TreeNode;

// Every token of an enumeration: asks again with a larger array while it comes back full.
std::vector<uint32_t> All(const std::function<uint32_t(uint32_t*, uint32_t)>& enumerate) {
  // Each round asks again from the start: with 5000 tokens the array goes 1024, then 4096 (both
  // full), then 16384, and 5000 come back. A count equal to the size counts as full, and at
  // 0x01000000 entries whatever came back is kept.
  std::vector<uint32_t> tokens(1024);
  for (;;) {
    uint32_t n = enumerate(tokens.data(), static_cast<uint32_t>(tokens.size()));
    if (n < tokens.size() || tokens.size() >= 0x01000000) {
      tokens.resize(n);
      return tokens;
    }
    tokens.resize(tokens.size() * 4);
  }
}

class BranchBuilder {
 public:
  BranchBuilder(ImageTree& tree, TreeNode* root)
      : tree_(tree),
        root_(root),
        im_(CorvaneFn<CvGetMetadataImportFn>(CvOrdGetMetadataImport)()),
        as_(CorvaneFn<CvGetAssemblyImportFn>(CvOrdGetAssemblyImport)()) {}

  void Build() {
    Assembly();
    // Parent 0x00000001 is the module's own token, so global permissions and custom attributes are
    // those on the module; member refs, fields and methods are asked for with parent 0.
    Category(root_, "Global Permissions", Of(CvOrdEnumPermissionSets, 0x00000001));
    Category(root_, "Global MemberRefs", Of(CvOrdEnumMemberRefs, 0));
    Category(root_, "Global Fields", Of(CvOrdEnumFields, 0));
    Category(root_, "Global Methods", Of(CvOrdEnumMethods, 0));
    Category(root_, "Global CustomAttributes", Of(CvOrdEnumCustomAttributes, 0x00000001));
    TypeDefs();
    AssemblyRefs();
    ModuleRefs();
    Category(root_, "Signatures", Of(CvOrdEnumSignatures));
    Category(root_, "TypeSpecs", Of(CvOrdEnumTypeSpecs));
    Category(root_, "UserStrings", Of(CvOrdEnumUserStrings));
    Category(root_, "Files", OfAssembly(CvOrdEnumFiles));
    Category(root_, "ManifestResources", OfAssembly(CvOrdEnumManifestResources));
    Category(root_, "ExportedTypes", OfAssembly(CvOrdEnumExportedTypes));
    // Each top-level category set its own progress text; this puts back the general one.
    tree_.Status().SetProgressText("Initializing .NET Information");
  }

 private:
  std::vector<uint32_t> Of(int ordinal) {
    auto fn = CorvaneFn<CvEnumFn>(ordinal);
    return Sorted(All([&](uint32_t* t, uint32_t max) { return fn(im_, t, max); }));
  }
  std::vector<uint32_t> Of(int ordinal, uint32_t parent) {
    // Custom attributes and permission sets take an extra argument, passed as 0, between the
    // parent and the array.
    if (ordinal == CvOrdEnumCustomAttributes || ordinal == CvOrdEnumPermissionSets) {
      auto fn = CorvaneFn<CvEnumCustomAttributesFn>(ordinal);
      return Sorted(All([&](uint32_t* t, uint32_t max) { return fn(im_, parent, 0, t, max); }));
    }
    auto fn = CorvaneFn<CvEnumOfFn>(ordinal);
    return Sorted(All([&](uint32_t* t, uint32_t max) { return fn(im_, parent, t, max); }));
  }
  std::vector<uint32_t> OfAssembly(int ordinal) {
    auto fn = CorvaneFn<CvEnumAsmFn>(ordinal);
    return Sorted(All([&](uint32_t* t, uint32_t max) { return fn(as_, t, max); }));
  }
  std::vector<uint32_t> Sorted(std::vector<uint32_t> v) const {
    // Sort mode 0 keeps the engine's order; any other mode sorts by token, which orders by table
    // and then by row.
    if (tree_.SortMode() != 0) std::sort(v.begin(), v.end());
    return v;
  }

  // The label of an item: its name, token and table; the token alone when it has no name.
  std::string Label(uint32_t token) {
    char text[CV_MD_NAME_SIZE + 64];
    // Table 0x70 holds user strings, and the label is the token followed by the string, read into
    // 1024 bytes; over 254 characters it is cut to 245, so a 300-character string keeps 245.
    if ((token & 0xFF000000) == 0x70000000) {
      char s[1024];
      CorvaneFn<CvGetUserStringFn>(CvOrdGetUserString)(im_, token, s, sizeof s);
      std::string value = s;
      // Long strings are cut so that the label stays within a display line.
      if (value.size() > 254) value = value.substr(0, 245);
      std::snprintf(text, sizeof text, "%8.8x - ", token);
      return text + value;
    }
    if (CorvaneFn<CvTokenNameFn>(CvOrdTokenDescription)(im_, token, text) > 0) return text;
    // The assembly tables have names that the description does not read.
    char name[CV_MD_NAME_SIZE] = {};
    switch (token >> 24) {
      case 0x23: CorvaneFn<CvGetAssemblyRefPropsFn>(CvOrdGetAssemblyRefProps)(as_, token, nullptr, nullptr, name, nullptr, nullptr, nullptr, nullptr); break;
      case 0x26: CorvaneFn<CvGetFilePropsFn>(CvOrdGetFileProps)(as_, token, name, nullptr, nullptr, nullptr); break;
      case 0x27: CorvaneFn<CvGetExportedTypePropsFn>(CvOrdGetExportedTypeProps)(as_, token, name, nullptr, nullptr, nullptr); break;
      case 0x28: CorvaneFn<CvGetManifestResourcePropsFn>(CvOrdGetManifestResourceProps)(as_, token, name, nullptr, nullptr, nullptr); break;
      default: break;
    }
    // With no name, the label is the token and its table's name.
    if (name[0]) {
      std::snprintf(text, sizeof text, "%s (%8.8x) %s", name, token, CorvaneFn<CvTokenTypeNameFn>(CvOrdTokenTypeName)(token));
      return text;
    }
    std::snprintf(text, sizeof text, "%8.8x %s", token, CorvaneFn<CvTokenTypeNameFn>(CvOrdTokenTypeName)(token));
    return text;
  }

  TreeNode* Item(TreeNode* parent, uint32_t token) {
    // The token goes into the node data, where TypeDefs and the other child passes read it back as
    // NodeHelper.
    return tree_.Tree().Add(parent, Label(token), MakeNodeData(image::NodeDotNetItem, ItemViews(token), 0, token));
  }

  // A category with its items; nothing when it has none. Returns the item nodes.
  std::vector<TreeNode*> Category(TreeNode* parent, const char* name, const std::vector<uint32_t>& tokens) {
    std::vector<TreeNode*> items;
    if (tokens.empty()) return items;
    // Only top-level categories drive the progress display; nested ones under types and references
    // add their nodes silently.
    if (parent == root_) {
      tree_.Status().SetProgressText(std::string("Initializing ") + name);
      tree_.Status().ShowProgress(static_cast<int>(tokens.size()));
    }
    TreeNode* group = tree_.Tree().Add(parent, name, MakeNodeData(image::NodeDotNetGroup));
    items.reserve(tokens.size());
    for (uint32_t t : tokens) items.push_back(Item(group, t));
    // Every progress shown is hidden again: the window counts them, and one left open
    // keeps it from closing.
    if (parent == root_) tree_.Status().HideProgress();
    return items;
  }

  void Assembly() {
    uint32_t token = 0;
    // A scope with no assembly row adds no group; the one item's label is its token alone.
    if (CorvaneFn<CvGetAssemblyFromScopeFn>(CvOrdGetAssemblyFromScope)(as_, &token) != 0) return;
    TreeNode* group = tree_.Tree().Add(root_, "Assembly", MakeNodeData(image::NodeDotNetGroup));
    char text[16];
    std::snprintf(text, sizeof text, "%8.8x", token);
    tree_.Tree().Add(group, text, MakeNodeData(image::NodeDotNetItem, ItemViews(token), 0, token));
  }

  void TypeDefs() {
    // Each type gets its own child categories, and each of its methods gets parameters and
    // semantics; a type with none of them has no children.
    for (TreeNode* type : Category(root_, "TypeDefs", Of(CvOrdEnumTypeDefs))) {
      uint32_t t = static_cast<uint32_t>(type->Data.NodeHelper);
      Category(type, "Fields", Of(CvOrdEnumFields, t));
      for (TreeNode* method : Category(type, "Methods", Of(CvOrdEnumMethods, t))) {
        uint32_t m = static_cast<uint32_t>(method->Data.NodeHelper);
        Category(method, "Parameters", Of(CvOrdEnumParams, m));
        Category(method, "MethodSemantics", Of(CvOrdEnumMethodSemantics, m));
      }
      Category(type, "CustomAttributes", Of(CvOrdEnumCustomAttributes, t));
      Category(type, "MemberRefs", Of(CvOrdEnumMemberRefs, t));
      Category(type, "Properties", Of(CvOrdEnumProperties, t));
      Category(type, "Events", Of(CvOrdEnumEvents, t));
      MethodImpls(type, t);
      Category(type, "InterfaceImpls", Of(CvOrdEnumInterfaceImpls, t));
    }
  }

  void MethodImpls(TreeNode* type, uint32_t t) {
    // One call with room for 1024 pairs and no growing; only the body tokens are listed, and the
    // declarations are dropped.
    std::vector<uint32_t> bodies(1024), declarations(1024);
    uint32_t n = CorvaneFn<CvEnumMethodImplsFn>(CvOrdEnumMethodImpls)(im_, t, bodies.data(), declarations.data(), 1024);
    bodies.resize(n);
    Category(type, "MethodImpls", Sorted(bodies));
  }

  void TypeRefChildren(TreeNode* ref) {
    uint32_t t = static_cast<uint32_t>(ref->Data.NodeHelper);
    Category(ref, "MemberRefs", Of(CvOrdEnumMemberRefs, t));
    Category(ref, "CustomAttributes", Of(CvOrdEnumCustomAttributes, t));
  }

  void AssemblyRefs() {
    auto refs = OfAssembly(CvOrdEnumAssemblyRefs);
    auto typeRefs = Of(CvOrdEnumTypeRefs);
    // The resolution scope of every type reference is read once here; scopes starts zeroed, and
    // any scope left zero lands under Unknown Assembly.
    std::vector<uint32_t> scopes(typeRefs.size());
    auto props = CorvaneFn<CvGetTypeRefPropsFn>(CvOrdGetTypeRefProps);
    for (size_t i = 0; i < typeRefs.size(); ++i) props(im_, typeRefs[i], &scopes[i], nullptr);
    TreeNode* group = nullptr;
    // The group exists only when there are assembly references, so the loop below never hands a
    // null group to Item.
    if (!refs.empty()) {
      tree_.Status().SetProgressText("Initializing AssemblyRefs");
      group = tree_.Tree().Add(root_, "AssemblyRefs", MakeNodeData(image::NodeDotNetGroup));
    }
    for (uint32_t a : refs) {
      TreeNode* item = Item(group, a);
      std::vector<uint32_t> mine;
      for (size_t i = 0; i < typeRefs.size(); ++i)
        if (scopes[i] == a) mine.push_back(typeRefs[i]);
      for (TreeNode* ref : Category(item, "TypeRefs", mine)) TypeRefChildren(ref);
    }
    std::vector<uint32_t> unknown;
    for (size_t i = 0; i < typeRefs.size(); ++i)
      if ((scopes[i] >> 24) != 0x23) unknown.push_back(typeRefs[i]);
    if (unknown.empty()) return;
    // Created here when there was no assembly reference to create it above.
    if (!group) group = tree_.Tree().Add(root_, "AssemblyRefs", MakeNodeData(image::NodeDotNetGroup));
    TreeNode* item = tree_.Tree().Add(group, "Unknown Assembly", MakeNodeData(image::NodeDotNetGroup));
    for (TreeNode* ref : Category(item, "TypeRefs", unknown)) TypeRefChildren(ref);
  }

  void ModuleRefs() {
    // Each module reference gets the member refs whose parent is that reference.
    for (TreeNode* m : Category(root_, "ModuleRefs", Of(CvOrdEnumModuleRefs)))
      Category(m, "MemberRefs", Of(CvOrdEnumMemberRefs, static_cast<uint32_t>(m->Data.NodeHelper)));
  }

  ImageTree& tree_;
  TreeNode* root_;
  CvMetadataImport* im_;
  CvAssemblyImport* as_;
};

}  // namespace

uint16_t ItemViews(uint32_t token) {
  switch (token >> 24) {
    case 0x06: return image::ViewDetail | image::ViewDump | image::ViewDisassembly;  // the IL listing
    case 0x04: return image::ViewDetail | image::ViewDump;
    default: return image::ViewDetail;
  }
}

void InstallDotNet(ImageTree& tree) {
  InstallDotNetResources(tree);
  tree.Extensions().addDotNetNode = [](ImageTree& t, TreeNode* parent) -> TreeNode* {
    auto clr = platform::metadata::FindClrImage(t.Source().FileView());
    if (!clr) return nullptr;
    MetadataScopeGuard scope(t.Source().FileName);
    if (!scope.Open()) return nullptr;
    // Runtime header major version 2 is marked in the label; any other version gets the plain
    // text.
    const char* text = clr->clr.majorRuntimeVersion == 2 ? ".NET MetaData (2.0)" : ".NET MetaData";
    TreeNode* node = t.Tree().Add(parent, text, MakeNodeData(image::NodeDotNetMetaData));
    // The placeholder gives the node a child before any token is read; fillDotNet builds the real
    // categories under the node later.
    t.Tree().Add(node, "DUMMY", MakeNodeData(image::NodeDotNetPlaceholder));
    return node;
  };
  tree.Extensions().fillDotNet = [](ImageTree& t, TreeNode* node) {
    // Opened afresh, since the builder's interfaces come from the open scope; if it cannot open,
    // nothing is added.
    MetadataScopeGuard scope(t.Source().FileName);
    if (!scope.Open()) return;
    BranchBuilder(t, node).Build();
  };
}

}  // namespace tarvex::dotnet
