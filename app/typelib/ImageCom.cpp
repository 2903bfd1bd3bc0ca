/*
 * Turns the selected tree node of an image into text lines for display. Open clears all state,
 * then chooses by node type. A type-library node renders the whole file as ODL, and a resource
 * item under TYPELIB renders the first TYPELIB resource. Any other resource item is located by
 * index and split into text lines. Fail records a reason and empties the lines, render errors go
 * to errorBox_ instead, and Text joins the lines with CR LF.
 */
#include "typelib/ImageCom.h"

#include "common/Corvane.h"
#include "common/LabelText.h"
#include "common/QueryHeap.h"
#include "image/ImageHeaders.h"
#include "typelib/ComTree.h"
#include "typelib/DecompileTypeLib.h"

namespace tarvex::typelib {

namespace {

// The longest line kept before the text is broken: 2500 characters in a row become lines of 1000,
// 1000 and 500.
constexpr size_t kLineBuffer = 1000;

bool IsEndRecord(const CvResourceRecord& r) {
  return r.Type == 0 && r.NameId == 0 && r.Text == nullptr && r.DataRva == 0 && r.DataSize == 0;
}

}  // namespace

std::vector<std::string> ResourceTextLines(platform::ByteView bytes) {
  std::vector<std::string> lines;
  std::string line;
  const uint64_t n = bytes.Size();
  const uint8_t* b = bytes.Base();
  auto end = [&] {
    lines.push_back(std::move(line));
    line.clear();
  };
  for (uint64_t i = 0; i < n; ++i) {
    const uint8_t c = b[i];
    if (c == '\t') {
      line += "    ";
    } else if (c == '\r' || c == '\n') {
      end();
      ++i;  // the LF of CR LF, or the high byte of a UTF-16 line end
    } else if (c == 0) {
      // A NUL followed by two non-zero bytes ends the line. Three NULs in a row end it and are
      // skipped, and any other NUL is dropped. So "A\0B\0" keeps "AB" together, while "AB\0CD"
      // splits into "AB" and "CD".
      const bool next2 = i + 2 < n && b[i + 1] != 0 && b[i + 2] != 0;
      const bool zero3 = i + 2 < n && b[i + 1] == 0 && b[i + 2] == 0;
      if (next2) end();
      else if (zero3) {
        end();
        i += 2;
      }
    } else {
      line += static_cast<char>(c);
    }
    // A longer line goes on in the next one rather than past the buffer.
    if (line.size() >= kLineBuffer) end();
  }
  // Trailing text without a line end is kept, but no empty last line is added.
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

bool ImageCom::Fail(const std::string& reason) {
  failure_ = reason;
  lines_.clear();
  return false;
}

const uint8_t* ImageCom::LocateResource(uint64_t index, uint64_t& size) {
  static const auto resourceList = CorvaneFn<CvGetResourceListFn>(CvOrdGetResourceList);
  const platform::ByteView view = dumps::NodeBytes(source_);
  common::QueryHeap heap;
  // Fail returns false, and the comma expression turns each failure into a null pointer.
  if (!heap.Heap()) return Fail("Internal logic error (ImageCOMForm) - WorkHeap = 0"), nullptr;
  const CvResourceRecord* records = view.Empty() ? nullptr : resourceList(view.Base(), heap.Heap(), 0);
  if (!records) return Fail("Internal logic error (ImageCOMForm) - p is NULL"), nullptr;
  // Checks every record up to index for the end marker, so an index past the list fails instead of
  // reading beyond it.
  for (uint64_t i = 0; i <= index; ++i)
    if (IsEndRecord(records[i])) return Fail("Internal logic error (ImageCOMForm) - p is NULL"), nullptr;
  const CvResourceRecord& found = records[index];
  // The data RVA must fall in a section and map to an offset whose DataSize bytes lie inside the
  // view.
  if (!image::FindSectionOfRva(view, found.DataRva)) return Fail("Internal logic ishP (ImageCOMForm) - p is NULL"), nullptr;
  auto off = image::RvaToOffset(view, source_.SectionMapped, found.DataRva);
  if (!off || !view.Contains(*off, found.DataSize))
    return Fail("Internal logic ishP (ImageCOMForm) - invalid OffsetToData"), nullptr;
  size = found.DataSize;
  return view.Base() + *off;
}

bool ImageCom::RenderTypeLib(platform::ByteView bytes) {
  RenderStatus status = Render(kGeneratorName, source_.FileName, bytes, lines_);
  if (status != RenderStatus::Done) {
    errorBox_ = RenderFailureText(status);
    lines_.clear();
  }
  // Returns true even when rendering fails: the status text goes to errorBox_ rather than
  // failure_, and the lines are emptied.
  return true;
}

bool ImageCom::Open(const dumps::ViewNode* node, const std::string& parentText) {
  lines_.clear();
  failure_.clear();
  errorBox_.clear();
  if (!node) return Fail("Internal logic error (ImageCOMForm) - MainForm.MainTreeView.Selected is NULL");
  if (!node->data) return Fail("Internal logic error (ImageCOMForm) - MainForm.MainTreeView.Selected.Data is NULL");
  const image::NodeData& d = *node->data;
  if (d.NodeType == image::NodeTypeLib) {
    caption_ = "COM - " + node->text;
    return RenderTypeLib(source_.FileView());
  }
  if (d.NodeType != image::NodeResourceItem)
    return Fail("Internal logic error (ImageCOMForm) - NodeType is not recognized.");
  uint64_t size = 0;
  if (parentText == "\"TYPELIB\"") {
    caption_ = "COM - " + node->text;
    // The platform loads the file's first type library resource.
    auto bytes = FirstTypeLibResource(source_);
    if (!bytes) return Fail("Internal logic error (ImageCOMForm) - p is NULL");
    return RenderTypeLib(*bytes);
  }
  // REGISTRY items get a COM caption and every other resource type a Text caption; both are shown
  // as raw text lines with control bytes escaped.
  caption_ = (parentText == "\"REGISTRY\"" ? "COM - " : "Text - ") + node->text;
  const uint8_t* p = LocateResource(d.NodeHelper, size);
  if (!p) return false;
  lines_ = ResourceTextLines(platform::ByteView(p, size));
  for (std::string& line : lines_)
    if (common::HasControlByte(line)) line = common::EscapeControlBytes(std::move(line));
  return true;
}

std::string ImageCom::Text() const {
  std::string text;
  // Every line, the last one included, ends with CR LF.
  for (const std::string& line : lines_) text += line + "\r\n";
  return text;
}

}  // namespace tarvex::typelib
