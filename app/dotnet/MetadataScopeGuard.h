// The metadata engine's one scope, open on a file for the life of a guard.
#pragma once
#include <string>

namespace tarvex::dotnet {

class MetadataScopeGuard {
 public:
  explicit MetadataScopeGuard(const std::string& path);
  ~MetadataScopeGuard();
  MetadataScopeGuard(const MetadataScopeGuard&) = delete;
  MetadataScopeGuard& operator=(const MetadataScopeGuard&) = delete;
  bool Open() const { return open_; }

 private:
  bool open_;
};

}  // namespace tarvex::dotnet
