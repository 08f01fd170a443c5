// Page type numbers and their display names. Every page of a database file carries one of
// these types in its header; the page cache checks it when a caller names the type it
// expects, and the allocation maps and their error messages name pages by type.
#pragma once

#include <cstdint>
#include <string_view>

constexpr uint16_t kABSPageTypeUnknown = 0;
constexpr uint16_t kABSPageTypeEmpty = 1;
constexpr uint16_t kABSPageTypeEAM = 2;
constexpr uint16_t kABSPageTypePFS = 3;
constexpr uint16_t kABSPageTypeFileSystemDirectory = 4;
constexpr uint16_t kABSPageTypeActiveSessionList = 5;
constexpr uint16_t kABSPageTypeTableList = 6;
constexpr uint16_t kABSPageTypeTableLocks = 7;
constexpr uint16_t kABSPageTypeTableMetaData = 8;
constexpr uint16_t kABSPageTypeTableMostUpdated = 9;
constexpr uint16_t kABSPageTypeTableRecord = 10;
constexpr uint16_t kABSPageTypeTableBlob = 11;
constexpr uint16_t kABSPageTypeTableIndex = 12;
constexpr uint16_t kABSPageTypeLast = kABSPageTypeTableIndex;

// Passed as the expected type to GetPage: any stored type is accepted.
constexpr uint16_t kABSAnyPageType = 255;

// "Unknown Page" ... "TableIndex Page"; a type above the last named one fails with
// 30382 "Unknown Page Type: (%d)".
std::string_view ABSPageTypeName(uint16_t pageType);
