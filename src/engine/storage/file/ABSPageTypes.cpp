// Display names of the page types, used in messages about pages of the wrong type.
#include "engine/storage/file/ABSPageTypes.h"

#include <array>

#include "engine/types/ABSExcept.h"

std::string_view ABSPageTypeName(uint16_t pageType) {
  static constexpr std::array<std::string_view, kABSPageTypeLast + 1> kNames = {
      "Unknown Page",         "Empty Page",        "EAM Page",
      "PFS Page",             "FileSystemDirectory Page",
      "ActiveSessionList Page", "TableList Page",  "TableLocks Page",
      "TableMetaData Page",   "TableMostUpdated Page", "TableRecord Page",
      "TableBlob Page",       "TableIndex Page"};
  if (pageType > kABSPageTypeLast) throw EABSException(30382, "Unknown Page Type: (%d)", {pageType});
  return kNames[pageType];
}
