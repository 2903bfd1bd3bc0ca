// What Find knows of a drawn listing without drawing it again: per block of lines, a
// signature with one bit for every character and every pair of adjacent characters
// (letters folded to lower case) that the block's drawn text holds. A text whose
// characters or pairs a block lacks cannot be in that block, so Find skips it; most
// blocks fail that test for a text that is not in the listing at all.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace tarvex::analysis {

class FindIndex {
 public:
  static constexpr size_t kBlockLines = 1024;

  // The characters and pairs of one search text.
  class Probe {
   public:
    explicit Probe(std::string_view text);

   private:
    friend class FindIndex;
    std::vector<uint16_t> bits_;
  };

  class Signature {
   public:
    // Adds one line's text (any case; the line break between two lines makes no pair).
    void Add(std::string_view text);
    bool MayContain(const Probe& probe) const;
    // The span of the block's instruction addresses (Low > High: none).
    void AddAddress(uint64_t address) {
      low_ = address < low_ ? address : low_;
      high_ = address > high_ ? address : high_;
    }
    uint64_t Low() const { return low_; }
    uint64_t High() const { return high_; }

   private:
    static constexpr size_t kBits = 256 + 4096;
    std::array<uint64_t, kBits / 64> words_{};
    uint64_t low_ = UINT64_MAX, high_ = 0;
  };

  // Forgets every signature; the listing now has `lines` lines.
  void Reset(size_t lines);
  size_t Blocks() const { return blocks_; }
  // Whether block b's signature is known, and the signature (only when it is).
  bool Ready(size_t block) const { return block < blocks_ && ready_[block].load(std::memory_order_acquire); }
  const Signature& At(size_t block) const { return signatures_[block]; }
  // Publishes block b's signature; another thread may read it once Ready says so.
  void Store(size_t block, const Signature& signature);
  bool Complete() const;

  static size_t BlockOf(size_t line) { return line / kBlockLines; }

 private:
  size_t blocks_ = 0;
  std::unique_ptr<Signature[]> signatures_;
  std::unique_ptr<std::atomic<bool>[]> ready_;
};

}  // namespace tarvex::analysis
