// Computed columns over one input: its columns are the input's output columns followed
// by the computed select-list expressions (AddComputedColumn), and its stream passes the
// input's rows through, so materializing it writes each input row with the expressions'
// values. Over a base table with no computed columns it is the copy that turns a live
// table into a stand-alone result.
//
// TABSAOSQLTopRowCount carries TOP the same way: it copies its input's output columns,
// passes the rows through, and its fill applies TopRowCount and FirstRow.
#pragma once

#include <memory>

#include "engine/sql/algebra/ABSAO.h"

class TABSAOTableExpr : public TABSAO {
 public:
  TABSAOTableExpr(TABSDatabase& database, std::unique_ptr<TABSAO> input);

  void StreamFirst() override;
  void StreamNext() override;
  bool StreamEof() override;
  int64_t StreamRecordCount() override;
};

class TABSAOSQLTopRowCount : public TABSAOTableExpr {
 public:
  // `topRowCount`: rows to take (-1: all); `firstRow`: the 1-based number of the first
  // row taken (-1 or 1: from the first).
  TABSAOSQLTopRowCount(TABSDatabase& database, std::unique_ptr<TABSAO> input, int64_t topRowCount,
                       int64_t firstRow = 1);
};
