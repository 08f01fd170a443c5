// Parsing and running CREATE INDEX and DROP INDEX.
#include "engine/sql/processor/ABSDDLIndex.h"

#include "engine/client/ABSTable.h"
#include "engine/types/ABSExcept.h"

void TABSDDLCreateIndex::Parse() {
  // CREATE is current; UNIQUE or INDEX follows.
  if (!NextToken()) throw EABSException(30266, "Blank SQL command");
  if (IsWord(rwUNIQUE)) {
    FIndex.Unique = true;
    if (!NextToken()) RaiseUnexpectedEnd(30277);
  }
  if (!IsWord(rwINDEX))
    throw EABSException(30268, "'INDEX' keyword expected, but '%s' found at line %d, column %d",
                        {Token().Text, Token().LineNum, Token().ColumnNum});
  if (!NextToken()) RaiseUnexpectedEnd(30277);
  if (!IsName())
    throw EABSException(30269, "index name expected, but '%s' found at line %d, column %d",
                        {Token().Text, Token().LineNum, Token().ColumnNum});
  FIndex.Name = Token().Text;
  if (!NextToken()) RaiseUnexpectedEnd(30278);
  if (!IsWord(rwON))
    throw EABSException(30270, "'ON' keyword expected, but '%s' found at line %d, column %d",
                        {Token().Text, Token().LineNum, Token().ColumnNum});
  ParseTableName(30272);
  ParsePassword(30275);
  TColumnCodes codes;
  codes.Parenthesis = 30273;
  codes.FieldName = 30274;
  codes.Separator = 30276;
  ParseIndexColumns(FIndex, codes);
  ExpectEnd();
}

void TABSDDLCreateIndex::Execute(bool, bool&) {
  TABSSQLTableDatabase target(Processor(), FTable);
  TABSTable table;
  target.SetUpTable(table);
  // The columns keep their own directions and case options, which the table's AddIndex
  // (one set of options for all columns) cannot say; the open table's cursor can.
  TABSIndexDef indexDef;
  ABSFillIndexDef(FIndex, indexDef);
  table.Open();
  table.Cursor()->AddIndex(indexDef);
  table.Close();
}

void TABSDDLDropIndex::Parse() {
  // DROP is current; INDEX follows.
  NextToken();
  TToken next;
  if (!Lexer().LookAheadToken(next)) throw EABSException(30266, "Blank SQL command");
  ExpectName("Table name", 30272, true, 30281);
  FTable.TableName = Token().Text;
  ExpectSymbol(".", 30280, 30281);
  ExpectName("index name", 30269, false, 30281);
  FIndexName = Token().Text;
  ParsePassword(30282);
  ExpectEnd();
}

void TABSDDLDropIndex::Execute(bool, bool&) {
  TABSSQLTableDatabase target(Processor(), FTable);
  TABSTable table;
  target.SetUpTable(table);
  table.DeleteIndex(FIndexName);
}
