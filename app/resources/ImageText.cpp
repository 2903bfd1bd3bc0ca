/*
 * Turns the bytes of a resource or of a whole file into display lines and answers Find, Go To and
 * Copy over them. Open picks the bytes and, for a manifest, the XML layout; Rebuild then runs
 * BuildXmlLines or BuildTextLines. Both cut lines through LineBuilder, which expands tabs and
 * breaks at the right margin. SetRightMargin and SetTabSpaces rebuild from the stored bytes, and
 * FindAgain reuses the text and options Find kept, resuming after the last hit.
 */
#include "resources/ImageText.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "dumps/DetailView.h"
#include "resources/ResourceList.h"

namespace tarvex::resources {

namespace {

constexpr uint8_t kLf = 10, kFf = 12, kCr = 13, kTab = 9;

// Collects characters into the current line and moves that line out once it reaches the margin. A
// tab is added whole, so a line can pass the margin by up to the tab width minus one. End keeps
// empty lines, while Finish drops an empty last one.
class LineBuilder {
 public:
  LineBuilder(std::vector<std::string>& lines, int margin, int tabSpaces)
      : lines_(lines), margin_(static_cast<size_t>(std::max(margin, 1))), tab_(tabSpaces == 0 ? 1 : tabSpaces) {}
  void Append(char c) {
    if (c == static_cast<char>(kTab)) line_.append(static_cast<size_t>(tab_), ' ');
    else line_ += c;
    if (line_.size() >= margin_) End();
  }
  void End() {
    lines_.push_back(std::move(line_));
    line_.clear();
  }
  void Finish() {
    if (!line_.empty()) End();
  }

 private:
  std::vector<std::string>& lines_;
  size_t margin_;
  int tab_;
  std::string line_;
};

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::vector<std::string> BuildTextLines(platform::ByteView bytes, int rightMargin, int tabSpaces) {
  std::vector<std::string> lines;
  LineBuilder out(lines, rightMargin, tabSpaces);
  const uint8_t* p = bytes.Base();
  const uint64_t n = bytes.Size();
  // After a UTF-8 mark, or its variant ending in 0xFF, the mark becomes the first line and only CR
  // and LF break lines; zero bytes are kept as characters here.
  if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && (p[2] == 0xBF || p[2] == 0xFF)) {
    lines.push_back(p[2] == 0xBF ? "0xef 0xbb 0xbf" : "0xef 0xbb 0xff");
    // Whatever follows the mark, XML or not, is split at its line ends.
    for (uint64_t i = 3; i < n; ++i) {
      if (p[i] == kCr || p[i] == kLf) {
        out.End();
        if (p[i] == kCr && i + 1 < n && p[i + 1] == kLf) ++i;
        continue;
      }
      out.Append(static_cast<char>(p[i]));
    }
    out.Finish();
    return lines;
  }
  for (uint64_t i = 0; i < n; ++i) {
    const uint8_t b = p[i];
    // A break byte swallows one following LF or CR, so CR LF is one break but so are LF LF and CR
    // CR: "a\n\nb" gives lines a and b with no blank line between them.
    if (b == kLf || b == kFf || b == kCr) {
      out.End();
      if (i + 1 < n && (p[i + 1] == kLf || p[i + 1] == kCr)) ++i;
      continue;
    }
    // A lone zero, as in UTF-16 "a\0b\0", is dropped, giving "ab". A zero followed by two non-zero
    // bytes ends the line, so "ab\0cd" gives ab and cd; three zeros end it once and are skipped
    // together.
    if (b == 0) {
      const bool twoFollow = i + 2 < n && p[i + 1] != 0 && p[i + 2] != 0;
      const bool threeZeros = i + 2 < n && p[i + 1] == 0 && p[i + 2] == 0;
      if (twoFollow) out.End();
      if (threeZeros) {
        out.End();
        i += 2;
      }
      continue;
    }
    out.Append(static_cast<char>(b));
  }
  out.Finish();
  return lines;
}

std::vector<std::string> BuildXmlLines(platform::ByteView bytes, int rightMargin, int tabSpaces) {
  const char* p = reinterpret_cast<const char*>(bytes.Base());
  std::string_view text(p ? p : "", bytes.Size());
  std::vector<std::string> lines;
  if (text.size() >= 3 && text.compare(0, 2, "\xEF\xBB") == 0 && (text[2] == '\xBF' || text[2] == '\xFF')) {
    lines.push_back(text[2] == '\xBF' ? "0xef 0xbb 0xbf" : "0xef 0xbb 0xff");
    text.remove_prefix(3);
  }
  const size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos || text[start] != '<') {
    // Sub starts after any stripped mark, so BuildTextLines does not add a second mark line.
    auto rest = BuildTextLines(bytes.Sub(bytes.Size() - text.size()), rightMargin, tabSpaces);
    lines.insert(lines.end(), rest.begin(), rest.end());
    return lines;
  }
  // Tags and the texts between them, white space between tags dropped.
  std::vector<std::string_view> tokens;
  // A token starting with '<' runs through its '>', or to the end if there is none; any other
  // token runs up to the next '<', so no token is empty, which the tokens[i + 1][0] test relies
  // on.
  for (size_t i = start; i < text.size();) {
    size_t end = text[i] == '<' ? text.find('>', i) : text.find('<', i);
    end = end == std::string_view::npos ? text.size() : end + (text[i] == '<' ? 1 : 0);
    std::string_view t = text.substr(i, end - i);
    if (t.find_first_not_of(" \t\r\n") != std::string_view::npos) tokens.push_back(t);
    i = end;
  }
  auto isOpen = [](std::string_view t) {
    return t.size() > 1 && t[0] == '<' && t[1] != '/' && t[1] != '?' && t[1] != '!' && t.substr(t.size() - 2) != "/>";
  };
  auto isClose = [](std::string_view t) { return t.size() > 1 && t[0] == '<' && t[1] == '/'; };
  std::vector<std::string> flat;
  int depth = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    std::string_view t = tokens[i];
    // A closing tag lowers the depth before its indent is made, so it lines up with its opening
    // tag; the depth stops at 0 and the indent at 64 levels.
    if (isClose(t)) depth = std::max(depth - 1, 0);
    std::string line(static_cast<size_t>(std::min(depth, 64)) * 2, ' ');
    // Leading and trailing white space of a text belongs to the layout, not to the text.
    auto trim = [](std::string_view v) {
      v.remove_prefix(std::min(v.find_first_not_of(" \t\r\n"), v.size()));
      return v.substr(0, v.find_last_not_of(" \t\r\n") + 1);
    };
    // An open tag, its text and a closing tag make one line, such as <name>x</name>, and leave the
    // depth unchanged; the closing tag's name is not compared.
    if (isOpen(t) && i + 2 < tokens.size() && tokens[i + 1][0] != '<' && isClose(tokens[i + 2])) {
      line.append(t).append(trim(tokens[i + 1])).append(tokens[i + 2]);
      i += 2;
    } else {
      line.append(t[0] == '<' ? t : trim(t));
      if (isOpen(t)) ++depth;
    }
    flat.push_back(std::move(line));
  }
  // Each flat line goes through BuildTextLines too, so long ones are cut at the margin, tabs are
  // expanded and a text's own line breaks split it.
  for (const std::string& line : flat) {
    std::string joined = line + "\n";
    auto cut = BuildTextLines(platform::ByteView(joined.data(), joined.size()), rightMargin, tabSpaces);
    lines.insert(lines.end(), cut.begin(), cut.end());
  }
  return lines;
}

bool ImageText::Fail(const char* reason) {
  failure_ = std::string("Internal logic error (ImageTextForm) - ") + reason;
  lines_.clear();
  return false;
}

bool ImageText::Open(const dumps::ViewNode* node) {
  if (!node) return Fail("MainForm.MainTreeView.Selected is NULL");
  if (!node->data) return Fail("MainForm.MainTreeView.Selected.Data is NULL");
  const image::NodeData& d = *node->data;
  if (d.NodeType == image::NodeResourceItem) {
    auto list = ReadResourceList(source_);
    if (list.empty()) return Fail("p is NULL");
    if (d.NodeHelper >= list.size() || list[d.NodeHelper].typeRecord) return Fail("p is NULL");
    ResourceBytes r = LocateResourceBytes(source_, list[d.NodeHelper]);
    if (r.failure) return Fail(r.failure);
    bytes_ = r.bytes;
    xml_ = list[d.NodeHelper].type == RtManifest;
    caption_ = "Text Image for Resource " + node->text + " (" + std::to_string(bytes_.Size()) + " byte(s))";
  } else if (d.NodeType == image::NodeFileImage) {
    const platform::ByteView file = source_.FileView();
    bytes_ = platform::ByteView(file.Base(), d.ItemSize < 0 ? file.Size() : std::min<uint64_t>(d.ItemSize, file.Size()));
    caption_ = "Text Image for " + dumps::detail::BaseName(source_.FileName) + " (" + std::to_string(bytes_.Size()) +
               " byte(s))";
  } else {
    return Fail("Invalid NodeType");
  }
  Rebuild();
  return true;
}

void ImageText::Rebuild() {
  lines_ = xml_ ? BuildXmlLines(bytes_, rightMargin_, tabSpaces_) : BuildTextLines(bytes_, rightMargin_, tabSpaces_);
}

std::string ImageText::StatusText(size_t selected) const {
  return std::to_string(selected) + " of " + std::to_string(lines_.size()) + " lines.";
}

void ImageText::SetRightMargin(int width) {
  rightMargin_ = std::clamp(width, 1, 32767);
  Rebuild();
}

void ImageText::SetTabSpaces(int spaces) {
  tabSpaces_ = spaces == 2 || spaces == 3 || spaces == 4 ? spaces : 0;
  Rebuild();
}

// Without matchCase, needle and line are both upper-cased. With wholeWord, both get a space at
// each end, so a hit must lie between spaces or line ends, and "foo," does not count as the word
// foo. A miss resets the position and sets missed_.
ImageText::FindResult ImageText::Search(size_t from) {
  std::string needle = matchCase_ ? findText_ : Upper(findText_);
  if (wholeWord_) needle = " " + needle + " ";
  for (size_t i = from; i < lines_.size(); ++i) {
    std::string line = matchCase_ ? lines_[i] : Upper(lines_[i]);
    if (wholeWord_) line = " " + line + " ";
    if (line.find(needle) == std::string::npos) continue;
    findPosition_ = static_cast<long>(i);
    missed_ = false;
    return {true, i, {}};
  }
  findPosition_ = 0;
  missed_ = true;
  return {false, 0, "The text \"" + findText_ + "\" was not found."};
}

ImageText::FindResult ImageText::Find(const std::string& text, bool matchCase, bool wholeWord) {
  findText_ = text;
  matchCase_ = matchCase;
  wholeWord_ = wholeWord;
  return Search(0);
}

ImageText::FindResult ImageText::FindAgain() {
  return Search(missed_ || findPosition_ < 0 ? 0 : static_cast<size_t>(findPosition_) + 1);
}

std::pair<size_t, size_t> ImageText::GoTo(long line, long column) const {
  if (lines_.empty()) return {0, 0};
  // Example: GoTo(0, 99) on lines whose first is 5 characters long gives {0, 4}; an empty line
  // always gives column 0.
  const size_t l = static_cast<size_t>(std::clamp<long>(line, 1, static_cast<long>(lines_.size())) - 1);
  const long width = static_cast<long>(lines_[l].size());
  const size_t c = static_cast<size_t>(std::clamp<long>(column, 1, std::max<long>(width, 1)) - 1);
  return {l, c};
}

std::string ImageText::CopyText() const {
  std::string text = caption_ + "\r\n";
  for (const std::string& line : lines_) text += line + "\r\n";
  return text;
}

}  // namespace tarvex::resources
