// The rows of the last view query, copied out of the engine's result once per query so
// that the list control never has to reach into the database. The main window fills and
// owns the list; the whitelist model shows it and keeps, per display row, only the
// position of its entry here. Texts are UTF-8.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TDozoEntry {
  // Zero-based position of the row in the query result; deleting moves the query there.
  int32_t RowIndex = 0;
  std::string Sender;
  std::string Recipient;
  // Days since 30 December 1899, the fraction being the time of day.
  double LastHit = 0;
};

// Entries are held one allocation each, so that the reference Add returns, and every
// reference Items gave out, stays valid while the list grows.
class TDozoList {
 public:
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // std::out_of_range for an index outside 0..Count()-1.
  TDozoEntry& Items(int32_t index) { return *FItems.at(static_cast<size_t>(index)); }
  const TDozoEntry& Items(int32_t index) const { return *FItems.at(static_cast<size_t>(index)); }
  // Appends an empty entry and answers it.
  TDozoEntry& Add() { return *FItems.emplace_back(std::make_unique<TDozoEntry>()); }
  void Clear() { FItems.clear(); }
  // Nothing for an empty list.
  void DeleteLast() {
    if (!FItems.empty()) FItems.pop_back();
  }

 private:
  std::vector<std::unique_ptr<TDozoEntry>> FItems;
};
