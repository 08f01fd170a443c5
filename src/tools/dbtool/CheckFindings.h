// What a consistency check finds, in the order it finds it: errors (the database is
// inconsistent: data may be lost or damaged by further use) and warnings (something is
// off but endangers nothing, such as pages allocated that no structure lists).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace dbtool {

struct CheckFinding {
  bool IsError = true;
  std::string Text;
};

class CheckFindings {
 public:
  void Error(std::string text) {
    FItems.push_back({true, std::move(text)});
    ++FErrorCount;
  }
  void Warning(std::string text) { FItems.push_back({false, std::move(text)}); }

  const std::vector<CheckFinding>& Items() const { return FItems; }
  int32_t ErrorCount() const { return FErrorCount; }
  int32_t WarningCount() const { return int32_t(FItems.size()) - FErrorCount; }

 private:
  std::vector<CheckFinding> FItems;
  int32_t FErrorCount = 0;
};

}  // namespace dbtool
