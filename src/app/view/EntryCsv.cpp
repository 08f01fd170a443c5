// Entries to CSV lines through the tools' CSV forms, and the file through QSaveFile (a
// temporary file beside the target, renamed over it on commit).
#include "app/view/EntryCsv.h"

#include <QSaveFile>

#include "data/DbOperations.h"
#include "engine/types/ABSDateTime.h"
#include "tools/common/CsvFormat.h"

namespace {

// Appends nothing, which leaves an empty field, when the value does not convert or its day lies
// outside kABSMinDayNumber..kABSMaxDayNumber; otherwise appends the tools' CSV date and time.
void AppendLastHit(std::string& line, double lastHit) {
  TABSDateTime value;
  if (!TryFractionalToDateTime(lastHit, value) || value.Date < kABSMinDayNumber || value.Date > kABSMaxDayNumber) {
    return;
  }
  tools::AppendCsvDateTime(line, value);
}

// Every failure of WriteEntryCsv goes through here, so each message names the file and the reason
// QSaveFile reports.
[[noreturn]] void RaiseWriteError(const QString& fileName, const QString& reason) {
  throw EEntryCsvError(QString("The file \"%1\" could not be written: %2").arg(fileName, reason).toStdString());
}

}  // namespace

std::string EntryCsvText(const TWhitelistModel& model) {
  std::string text;
  // The three field names, comma-separated with no trailing comma.
  for (const char* name : {kWhitelistSender, kWhitelistRecipient, kWhitelistLastHit}) {
    if (!text.empty()) text += ',';
    tools::AppendCsvField(text, name);
  }
  text += "\r\n";
  // Rows come in display order; model.Entry maps each display row to its entry, and every line,
  // the last one too, ends with CR LF.
  for (int row = 0; row < model.rowCount(); ++row) {
    const TDozoEntry& entry = model.Entry(row);
    tools::AppendCsvText(text, entry.Sender);
    text += ',';
    tools::AppendCsvText(text, entry.Recipient);
    text += ',';
    AppendLastHit(text, entry.LastHit);
    text += "\r\n";
  }
  return text;
}

void WriteEntryCsv(const TWhitelistModel& model, const QString& fileName) {
  const std::string text = EntryCsvText(model);
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly)) RaiseWriteError(fileName, file.errorString());
  // A short write counts as a failure; the reason is read before cancelWriting so that the message
  // keeps the write's error.
  if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
    const QString reason = file.errorString();
    file.cancelWriting();
    RaiseWriteError(fileName, reason);
  }
  // The commit is the rename over fileName; if it fails, any earlier file stays as it was.
  if (!file.commit()) RaiseWriteError(fileName, file.errorString());
}
