// The rows of the whitelist view as a CSV file, for the File menu's export. The lines are
// those dozo-dbtool's dump writes for the whitelist table (tools/common/CsvFormat.h): the
// header of the three field names, then one line per row in the view's display order,
// RFC 4180 quoting, CR LF line ends, UTF-8 text, the last hit as 2024-05-31 13:45:00 with
// ".mmm" only for milliseconds. So a file exported with every row shown, sorted as the
// table's primary key, equals the dump of the table.
//
// No widgets: the main window asks for the file name and shows the failure; the rows are
// already in memory, so the text is made and written on the window thread.
#pragma once

#include <string>

#include <QString>

#include "app/view/WhitelistModel.h"
#include "engine/types/ABSExcept.h"

class EEntryCsvError : public Exception {
 public:
  using Exception::Exception;
};

// The header and the rows of `model`, in display order. A last hit that names no day of
// the years 1 to 9999 (an entry without one) is an empty field, as the dump writes NULL.
std::string EntryCsvText(const TWhitelistModel& model);

// Writes EntryCsvText into `fileName`: into a new file in the same folder first, which
// then replaces `fileName` in one rename, so that a failed export leaves no half-written
// file and any earlier one as it was. EEntryCsvError (a UTF-8 message) with the reason.
void WriteEntryCsv(const TWhitelistModel& model, const QString& fileName);
