// The resource fixture DLL, opened as the program opens it, and the views of its nodes.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Golden.h"
#include "PeBuilder.h"
#include "common/Settings.h"
#include "dumps/Structure.h"
#include "image/ImageDocument.h"
#include "resources/ResourceList.h"

namespace tarvex::test {

inline std::string ResourceFixturePath() {
  return std::string(TARVEX_SOURCE_ROOT) + "/tests/resources/fixtures/resources.dll";
}

// One opened file with its tree.
struct OpenedDocument {
  common::Settings settings;
  std::unique_ptr<image::ImageDocument> doc;
  explicit OpenedDocument(const std::string& path) : doc(std::make_unique<image::ImageDocument>(settings)) {
    doc->Open(path);
  }
  // The first node with this text under a parent with this text ("" for any parent).
  image::TreeNode* Node(const std::string& parent, const std::string& text) const {
    image::TreeNode* found = nullptr;
    doc->tree.Tree().ForEach([&](image::TreeNode* n) {
      if (n->Text() != text) return true;
      if (!parent.empty() && (!n->Parent() || n->Parent()->Text() != parent)) return true;
      found = n;
      return false;
    });
    return found;
  }
  dumps::ViewNode View(const std::string& parent, const std::string& text) const {
    image::TreeNode* n = Node(parent, text);
    return n ? dumps::ViewNode{n->Text(), &n->Data} : dumps::ViewNode{};
  }
  // The Structure view's lines of a node, or its failure text.
  std::vector<std::string> Structure(const std::string& parent, const std::string& text) const {
    dumps::ViewNode v = View(parent, text);
    EXPECT_NE(v.data, nullptr) << parent << "/" << text;
    if (!v.data) return {};
    dumps::Structure s(doc->source, settings.formats);
    if (!s.Open(&v)) return {s.Failure()};
    return s.Lines();
  }
  // Where the data of a resource item lies in the file.
  uint64_t DataOffset(const std::string& parent, const std::string& text) const {
    image::TreeNode* n = Node(parent, text);
    EXPECT_NE(n, nullptr) << parent << "/" << text;
    if (!n) return 0;
    auto list = resources::ReadResourceList(doc->source);
    return resources::LocateResourceBytes(doc->source, list.at(n->Data.NodeHelper)).fileOffset;
  }
};

// The fixture with bytes changed at file offsets, written to a file of its own.
inline std::string PatchedFixture(const std::string& name, const std::vector<std::pair<uint64_t, std::vector<uint8_t>>>& patches) {
  std::vector<uint8_t> bytes = ReadFileBytes(ResourceFixturePath());
  for (const auto& [offset, data] : patches)
    for (size_t i = 0; i < data.size(); ++i) bytes.at(offset + i) = data[i];
  return WriteTempFile(name, bytes);
}

inline std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

}  // namespace tarvex::test
