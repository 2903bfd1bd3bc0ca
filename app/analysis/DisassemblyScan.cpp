/*
 * Decodes every code section of the image linearly, one statement at a time, and keeps each
 * statement whose operand text contains the search text, compared without case. When `after` is
 * set, a statement is kept only if one whose operands hold the second text came at most
 * settings.scanNearMax statements before it. Run resets all result state first, so one object can
 * be scanned again. Caption, StatusText, RowText and CopyText then format the kept items.
 * OperandText decodes a single address with the same decode options.
 */
#include "analysis/DisassemblyScan.h"

#include <strings.h>

#include <algorithm>

#include "analysis/CodeMap.h"
#include "analysis/Disassembler.h"
#include "corvane/DecodedInstruction.h"
#include "image/PeRead.h"

namespace tarvex::analysis {

namespace {

// Text mode as the listing's: hex style, case, zero suppression and size names.
uint32_t DecodeOptions(const image::InputSource& source, const common::Settings& settings) {
  uint32_t options = 0;
  if (source.Is64Bit) options |= OptLongMode;
  if (settings.upperCase) options |= OptUpperCase;
  if (settings.zeroSuppress) options |= OptSuppressZeros;
  if (settings.dwordPtr) options |= OptAlwaysPtrSize;
  return options;
}

}  // namespace

DisassemblyScan::DisassemblyScan(const image::InputSource& source, const common::Settings& settings, RoutineSymbols symbols)
    : source_(source), settings_(settings), symbols_(std::move(symbols)) {}

bool DisassemblyScan::Run(const Options& options) {
  options_ = options;
  items_.clear();
  statements_ = 0;
  failure_.clear();
  if (options_.text.empty()) {
    failure_ = "No operand was specified!";
    return false;
  }
  const CodeMap map(source_);
  Disassembler decoder;
  // Without a ready decoder the scan succeeds with no items and no failure text.
  if (!decoder.Ready()) return true;
  const uint32_t decodeOptions = DecodeOptions(source_, settings_);
  const uint32_t hexStyle = static_cast<uint32_t>(settings_.hexStyle);
  const int64_t nearMax = settings_.scanNearMax;
  // Statement number of the latest statement holding afterText. It stays -1 until one is seen, so
  // with `after` set and an empty afterText nothing is ever kept.
  int64_t lastAfter = -1;
  for (const platform::pe::SectionHeader& s : map.Sections()) {
    if (!(s.Characteristics & image::kScnCntCode)) continue;
    // Only bytes that are both mapped and present in the file are decoded: VirtualSize 0x1200 with
    // SizeOfRawData 0x1000 scans 0x1000 bytes.
    const uint64_t size = std::min<uint64_t>(s.VirtualSize, s.SizeOfRawData);
    const uint64_t begin = map.ImageBase() + s.VirtualAddress;
    for (uint64_t a = begin; a < begin + size && !map.Exhausted();) {
      uint64_t available = 0;
      const uint8_t* p = map.Bytes(a, &available);
      if (!p) break;
      // Limits the decoder's input to what is left of this section.
      available = std::min(available, begin + size - a);
      decoder.DecodeBytes(p, available, a, 1, hexStyle, decodeOptions);
      const DecodedInstruction& r = decoder.Record();
      // A failed decode or a zero length advances by one byte, so the loop always moves forward.
      const uint32_t length = r.Status == DecodeStatusOk && r.Length ? r.Length : 1;
      // Every decoded position counts, failed ones included, so the near distance counts them too.
      const int64_t number = static_cast<int64_t>(statements_++);
      const char* operands = decoder.Operands();
      // This test runs before the main match, so a statement holding both texts is its own anchor
      // at distance 0.
      if (options_.after && !options_.afterText.empty() && strcasestr(operands, options_.afterText.c_str())) lastAfter = number;
      if (r.Status == DecodeStatusOk && strcasestr(operands, options_.text.c_str()) &&
          (!options_.after || (lastAfter >= 0 && number - lastAfter <= nearMax))) {
        TScanItem item;
        item.address = a;
        item.text = (settings_.zeroSuppress ? settings_.formats.Hex(a) : AddressText(source_, settings_.formats, a)) + ": ";
        const std::string mnemonic = decoder.Mnemonic();
        item.text += mnemonic;
        // Pads the mnemonic to 18 columns in 64-bit images or 12 otherwise; a mnemonic that long
        // or longer gets one space. For example, "mov" in a 32-bit image gets 9 spaces.
        item.text.append(mnemonic.size() < (source_.Is64Bit ? 18u : 12u) ? (source_.Is64Bit ? 18 : 12) - mnemonic.size() : 1, ' ');
        item.text += operands;
        if (!settings_.suppressSymbols)
          if (auto name = symbols_.At(a)) item.symbol = *name;
        items_.push_back(std::move(item));
      }
      a += length;
    }
  }
  // Sections are visited in header order, which need not be address order; this puts the rows in
  // address order.
  std::stable_sort(items_.begin(), items_.end(), [](const TScanItem& x, const TScanItem& y) { return x.address < y.address; });
  return true;
}

std::string DisassemblyScan::OperandText(const image::InputSource& source, const common::Settings& settings,
                                         uint64_t address) {
  const CodeMap map(source);
  uint64_t available = 0;
  const uint8_t* p = map.Bytes(address, &available);
  Disassembler decoder;
  // Empty when the address is not mapped or no decoder is ready. Unlike Run, the input is not
  // clamped to a section end.
  if (!p || !decoder.Ready()) return {};
  decoder.DecodeBytes(p, available, address, 1, static_cast<uint32_t>(settings.hexStyle), DecodeOptions(source, settings));
  return decoder.Record().Status == DecodeStatusOk ? decoder.Operands() : std::string();
}

std::string DisassemblyScan::Caption() const {
  std::string c = "Results of Operand Scan for \"" + options_.text + "\"";
  if (options_.after) c += " near \"" + options_.afterText + "\"";
  return c + ":";
}

std::string DisassemblyScan::StatusText() const {
  if (items_.empty()) return "No items found.";
  if (items_.size() == 1) return "1 item found.";
  return std::to_string(items_.size()) + " items found.";
}

std::string DisassemblyScan::RowText(const TScanItem& item) {
  std::string row = item.text;
  // Longer lines are cut and shorter ones padded, so every symbol starts at column 60.
  row.resize(60, ' ');
  return row + item.symbol;
}

std::string DisassemblyScan::CopyText() const {
  std::string out;
  for (const TScanItem& i : items_) out += RowText(i) + "\r\n";
  return out;
}

}  // namespace tarvex::analysis
