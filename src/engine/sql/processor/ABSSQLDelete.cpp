// Parsing DELETE as a SELECT, and deleting the rows that SELECT finds.
#include "engine/sql/processor/ABSSQLDelete.h"

#include <vector>

#include "engine/client/ABSTable.h"
#include "engine/sql/processor/ABSSQLProcessor.h"
#include "engine/sql/processor/ABSSQLSelect.h"
#include "engine/sql/processor/ABSSQLTableTarget.h"
#include "engine/types/ABSExcept.h"

TABSSQLDelete::TABSSQLDelete(TABSSQLProcessor& processor, TABSLexer& lexer) : TABSSQLCommand(processor, lexer) {}

TABSSQLDelete::~TABSSQLDelete() = default;

void TABSSQLDelete::Parse() {
  // DELETE is current, at the statement's start.
  TToken next;
  if (!Lexer().LookAheadToken(next)) RaiseUnexpectedEnd(30224);
  TToken select = Token();
  select.TokenType = tktReservedWord;
  select.ReservedWord = rwSELECT;
  select.Text = "select";
  select.ParamValue.reset();
  TToken star = select;
  star.TokenType = tktNone;
  star.ReservedWord = rwNone;
  star.Text = "*";
  const int32_t start = Lexer().GetTokenPosition();
  Lexer().InsertToken(start, select);
  Lexer().ReplaceToken(start + 1, star);
  Lexer().SetTokenPosition(start);
  FSelect = std::make_unique<TABSSQLSelect>(Processor(), Lexer());
  FSelect->Parse();
  SyncToken();
  if (!AtEnd()) RaiseExpected("End of SQL command", 20260);
}

void TABSSQLDelete::Execute(bool, bool&) {
  // The inner query's table is closed once the rows are gone, so that it holds the table
  // no longer than the statement runs.
  try {
    DeleteRows();
  } catch (...) {
    FSelect.reset();
    throw;
  }
  FSelect.reset();
}

void TABSSQLDelete::DeleteRows() {
  FRowsAffected = 0;
  bool selectReadOnly = true;
  FSelect->Execute(true, selectReadOnly);
  TABSTable& filtered = ABSLiveResultTable(*FSelect);
  TABSLocalCursor& cursor = *filtered.Cursor();
  const bool inTransaction = filtered.Database() != nullptr && filtered.Database()->InTransaction();
  // Counting the rows a WHERE lets through keeps them as the cursor's record bitmap; the
  // filtered table can then delete as it walks, since its bitmap follows its own
  // changes. A table read without conditions has no bitmap and deletes through a second
  // component.
  const int64_t matching = filtered.RecordCount();
  filtered.First();
  const bool throughBitmap = cursor.RecordBitmap.Active;
  std::unique_ptr<TABSTable> second;
  if (!throughBitmap) second = ABSOpenSecondTable(filtered);

  TABSSQLChangeLock lock(cursor, inTransaction, Processor().LockTimings, 20223);
  if (throughBitmap) {
    cursor.BeginWork();
    try {
      // Never more deletes than rows matched, whatever the walk does.
      for (filtered.First(); FRowsAffected < matching && !filtered.IsEmpty() && !filtered.Eof();) {
        filtered.Delete();
        ++FRowsAffected;
      }
    } catch (...) {
      cursor.RollbackWork();
      FRowsAffected = 0;
      throw;
    }
    cursor.CommitWork();
  } else {
    TABSLocalCursor& secondCursor = *second->Cursor();
    const std::vector<TABSBookmark> rows = ABSCollectBookmarks(filtered);
    if (!inTransaction) secondCursor.BeginWork();
    try {
      for (const TABSBookmark& row : rows) {
        second->GotoBookmark(row);
        second->Delete();
        ++FRowsAffected;
      }
    } catch (...) {
      if (!inTransaction) secondCursor.RollbackWork();
      FRowsAffected = 0;
      throw;
    }
    if (!inTransaction) secondCursor.CommitWork();
  }
}
