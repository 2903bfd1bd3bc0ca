/*
 * Builds bit signatures of text per block of lines and tests a search text against them. Probe
 * turns a text into a sorted, deduplicated list of bit numbers. Signature::Add sets the same bits
 * for each line. MayContain asks for every probe bit. Reset sizes the per-block arrays. Store
 * publishes a block with release ordering, and Ready and Complete read with acquire ordering, so
 * another thread that sees a flag true also sees the whole signature.
 */
#include "analysis/FindIndex.h"

#include <algorithm>

namespace tarvex::analysis {

namespace {

inline uint8_t Fold(char c) {
  const auto u = static_cast<uint8_t>(c);
  // Only ASCII A to Z fold; every other byte stays as it is.
  return u >= 'A' && u <= 'Z' ? static_cast<uint8_t>(u - 'A' + 'a') : u;
}

// Bits 0-255: single characters; from 256 on: pairs, 6 low bits of each character
// (pairs that share them share a bit, which only lets a block through more often).
inline uint16_t PairBit(uint8_t a, uint8_t b) { return static_cast<uint16_t>(256 + ((a & 63u) << 6 | (b & 63u))); }

}  // namespace

FindIndex::Probe::Probe(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t c = Fold(text[i]);
    bits_.push_back(c);
    // "ab" gives bits 97, 98 and 256 + (33 << 6 | 34) = 2402.
    if (i + 1 < text.size()) bits_.push_back(PairBit(c, Fold(text[i + 1])));
  }
  std::sort(bits_.begin(), bits_.end());
  bits_.erase(std::unique(bits_.begin(), bits_.end()), bits_.end());
}

void FindIndex::Signature::Add(std::string_view text) {
  // previous is only read from the second character on, so a line's first character makes no pair.
  uint8_t previous = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t c = Fold(text[i]);
    // Single characters fill words 0 to 3; pair bits start at 256, in word 4.
    words_[c >> 6] |= uint64_t{1} << (c & 63);
    if (i) {
      const uint16_t pair = PairBit(previous, c);
      words_[pair >> 6] |= uint64_t{1} << (pair & 63);
    }
    previous = c;
  }
}

bool FindIndex::Signature::MayContain(const Probe& probe) const {
  for (uint16_t bit : probe.bits_)
    if (!(words_[bit >> 6] >> (bit & 63) & 1)) return false;
  return true;
}

void FindIndex::Reset(size_t lines) {
  // Rounds up: 2500 lines give 3 blocks.
  blocks_ = (lines + kBlockLines - 1) / kBlockLines;
  // With zero lines no arrays exist, Blocks() is 0 and Complete() is true.
  signatures_ = blocks_ ? std::make_unique<Signature[]>(blocks_) : nullptr;
  ready_ = blocks_ ? std::make_unique<std::atomic<bool>[]>(blocks_) : nullptr;
  for (size_t b = 0; b < blocks_; ++b) ready_[b].store(false, std::memory_order_relaxed);
}

void FindIndex::Store(size_t block, const Signature& signature) {
  if (block >= blocks_) return;
  signatures_[block] = signature;
  // The flag is set after the copy, so a reader that loads it with acquire ordering sees the
  // finished signature.
  ready_[block].store(true, std::memory_order_release);
}

bool FindIndex::Complete() const {
  for (size_t b = 0; b < blocks_; ++b)
    if (!ready_[b].load(std::memory_order_acquire)) return false;
  return true;
}

}  // namespace tarvex::analysis
