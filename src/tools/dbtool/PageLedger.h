// The ledger of a consistency check: for every page of the file, which structure claims
// it, and at the end the comparison of those claims with the allocation maps.
//
// A page may be claimed once. Claiming checks what can be checked from the page's
// header alone (the page exists, is no map page, was not freed on disk and has the type
// its owner expects) and answers the header, so that chains can be followed; a page that
// fails is reported and not followed. Headers are read straight from the file (they are
// never enciphered), from byte 4 on, since byte 0 of some pages is another process's
// lock byte.
//
// The comparison reads the PFS and EAM pages under the database lock byte: a page
// claimed but marked free, or marked used above the highest used page the header records
// (the next shrink would cut it off), or marked used beyond the end of the file, is an
// error, and so is an extent marked full that has a free page; a page marked used that
// nothing claims is a warning (a writer in the middle of a transaction has such pages).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/dbtool/CheckFindings.h"

class TABSDiskPageManager;

namespace dbtool {

struct PageHeaderFields {
  int32_t ChangeCount = 0;
  uint16_t PageType = 0;
  int32_t NextPageNo = -1;
  int32_t OwnerTableID = -1;
};

class PageLedger {
 public:
  PageLedger(TABSDiskPageManager& pages, CheckFindings& findings);

  // A structure that claims pages, such as "table 'DOZO': record page map"; its number.
  int32_t AddOwner(std::string description);
  const std::string& OwnerName(int32_t owner) const { return FOwners[size_t(owner)]; }

  // The header of the page, when the owner may have it and follow it.
  std::optional<PageHeaderFields> Claim(int32_t pageNo, int32_t owner, uint16_t expectedType);
  // The pages of an internal file, linked by their next-page fields.
  void ClaimChain(int32_t startPageNo, int32_t owner, uint16_t pageType);

  void CompareWithMaps();

  int32_t TotalPageCount() const { return FTotalPageCount; }
  int32_t UsedPageCount() const { return FUsedPageCount; }

 private:
  std::string Describe(int32_t pageNo, int32_t owner) const;
  bool ReadHeader(int32_t pageNo, PageHeaderFields& header);
  void CheckExtents(const std::vector<uint8_t>& usedBits, int32_t totalPageCount);
  void ReportUnclaimedRun(int32_t first, int32_t last);

  TABSDiskPageManager& FPages;
  CheckFindings& FFindings;
  std::vector<std::string> FOwners;
  // The owner of each page; -1 for none.
  std::vector<int32_t> FOwnerOf;
  int32_t FTotalPageCount = 0;
  int32_t FUsedPageCount = 0;
};

}  // namespace dbtool
