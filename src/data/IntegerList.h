// A small ordered list of 32-bit integers: the row numbers of the view that the browser
// asks the whitelist operations to delete.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

class TIntegerList {
 public:
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  int32_t Items(int32_t index) const { return FItems.at(static_cast<size_t>(index)); }
  // Appends; duplicates are kept.
  void Add(int32_t value) { FItems.push_back(value); }
  // Ascending, in place.
  void Sort() { std::sort(FItems.begin(), FItems.end()); }
  std::unique_ptr<TIntegerList> Copy() const { return std::make_unique<TIntegerList>(*this); }

 private:
  std::vector<int32_t> FItems;
};
