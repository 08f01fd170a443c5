// A whitelist database made by the tool: a new file with the table the mail filter
// service keeps ("DOZO": sender and recipient addresses as STRING columns, the last hit
// as DATETIME, a primary key over sender and recipient), filled with generated rows.
//
// The rows go in the way the engine's cursor writes them (constraints checked, then the
// table's insert) inside transactions of kRowsPerTransaction rows, so that a large
// whitelist neither commits row by row nor keeps all its pages in memory at once.
#pragma once

#include <cstdint>
#include <cstdio>

#include "tools/dbtool/CommandLine.h"
#include "tools/dbtool/WhitelistGenerator.h"

class TABSFieldDefs;
class TABSTableData;

namespace dbtool {

inline constexpr char kWhitelistTable[] = "DOZO";
inline constexpr char kSenderField[] = "DOZO_SENDER_EMAIL";
inline constexpr char kRecipientField[] = "DOZO_RECIPIENT_EMAIL";
inline constexpr char kLastHitField[] = "DOZO_LASTHIT";
// The name CREATE TABLE gives a primary key over the two address columns.
inline constexpr char kWhitelistPrimaryKey[] = "C_PK$DOZO_SENDER_EMAIL$DOZO_RECIPIENT_EMAIL";
inline constexpr int64_t kRowsPerTransaction = 10000;

// The fields, the primary key index and its constraint, set on a table data object that
// is about to be created.
void DefineWhitelistTable(TABSTableData& table, int32_t addressSize);
// A new record of that table (a record buffer laid out by `fields`) holding the row.
void PutWhitelistRow(const TABSFieldDefs& fields, const WhitelistRow& row, uint8_t* record);

// Refuses an existing file; otherwise creates the database and its rows. A run that
// fails after the file was made removes the file again. Progress goes to `progress`
// ("\r<done> of <total> rows", a line end when finished) once the run has taken more
// than a second.
void CreateWhitelist(const CreateWhitelistOptions& options, std::FILE* progress);

}  // namespace dbtool
