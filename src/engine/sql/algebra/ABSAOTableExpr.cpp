// Pass-through operators: the input's rows, with computed columns evaluated on each, or
// cut by TOP in the fill.
#include "engine/sql/algebra/ABSAOTableExpr.h"

#include "engine/types/ABSExcept.h"

TABSAOTableExpr::TABSAOTableExpr(TABSDatabase& database, std::unique_ptr<TABSAO> input)
    : TABSAO(database, std::move(input)) {
  if (!FFirst) throw EABSException(10308, "Nil pointer occured");
  AddInputColumns(*FFirst);
}

void TABSAOTableExpr::StreamFirst() { FFirst->First(); }

void TABSAOTableExpr::StreamNext() { FFirst->Next(); }

bool TABSAOTableExpr::StreamEof() { return FFirst->Eof(); }

int64_t TABSAOTableExpr::StreamRecordCount() { return FFirst->RecordCount(); }

TABSAOSQLTopRowCount::TABSAOSQLTopRowCount(TABSDatabase& database, std::unique_ptr<TABSAO> input, int64_t topRowCount,
                                           int64_t firstRow)
    : TABSAOTableExpr(database, std::move(input)) {
  SetTopRowCount(topRowCount);
  SetFirstRow(firstRow);
  FConditionAfterTop = true;
}
