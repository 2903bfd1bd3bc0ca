// The token detail view: one metadata token's properties (name, flags, signature, parent
// and related tokens) as the metadata engine's exports render them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tarvex::dotnet {

struct TokenDetail {
  uint32_t token = 0;   // the token the details are of
  std::string caption;  // "Token Details for %8.8x"
  std::vector<std::string> lines;
  std::string failure;  // set when the view must not open
  bool Ok() const { return failure.empty(); }
  // The caption and every line, each ending in CR LF.
  std::string CopyText() const;
};

// Opens the scope on the file at path for the one token.
TokenDetail BuildTokenDetail(const std::string& path, uint32_t token);
// The same in a scope the caller holds open.
TokenDetail BuildTokenDetailInOpenScope(uint32_t token);

}  // namespace tarvex::dotnet
