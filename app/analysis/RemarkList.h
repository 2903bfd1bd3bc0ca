// The remark list of the open file: one remark (at most 255 characters) per address,
// shared by every listing. The main window owns it; sessions save it.
#pragma once
#include <cstdint>
#include <map>
#include <string>

namespace tarvex::analysis {

constexpr size_t kRemarkMaxLength = 255;

class RemarkList {
 public:
  // Stores text at address unless the address has a remark; false when it had one.
  bool Add(uint64_t address, std::string text) {
    if (text.size() > kRemarkMaxLength) text.resize(kRemarkMaxLength);
    return remarks_.emplace(address, std::move(text)).second;
  }
  bool Remove(uint64_t address) { return remarks_.erase(address) > 0; }
  const std::string* Find(uint64_t address) const {
    auto it = remarks_.find(address);
    return it == remarks_.end() ? nullptr : &it->second;
  }
  const std::map<uint64_t, std::string>& Items() const { return remarks_; }
  void Clear() { remarks_.clear(); }

 private:
  std::map<uint64_t, std::string> remarks_;
};

}  // namespace tarvex::analysis
