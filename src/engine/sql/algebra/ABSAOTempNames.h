// Names of the temporary objects query execution makes: result tables, indexes and
// unnamed computed columns get a fixed prefix and a decimal number drawn at random below
// 1000000. A result table's name is drawn again while a table of that name exists in the
// temporary database, which all sessions of the process share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int32_t kABSTemporaryNameRange = 1000000;
inline constexpr std::string_view kABSTemporaryTablePrefix = "TEMPORARY_TABLE_";
inline constexpr std::string_view kABSTemporaryIndexPrefix = "TEMPORARY_INDEX_";
inline constexpr std::string_view kABSExpressionColumnPrefix = "Expr";

// `prefix` followed by a random number below 1000000.
std::string NewTemporaryName(std::string_view prefix);
// A "TEMPORARY_TABLE_" name no table of the temporary database has (seen from the
// session of that name).
std::string NewTemporaryTableName(std::string_view sessionName);
