// Parsing and running the transaction statements on the processor's database.
#include "engine/sql/processor/ABSSQLTransaction.h"

#include "engine/client/ABSDatabase.h"
#include "engine/types/ABSExcept.h"

void TABSSQLStartTransaction::Parse() {
  if (!IsWord(rwSTART)) RaiseTokenExpected("START", 30458);
  ExpectWord(rwTRANSACTION, "TRANSACTION", 30460, 30459);
  if (NextToken()) RaiseUnexpectedToken(30246);
}

void TABSSQLStartTransaction::Execute(bool, bool&) { Database().StartTransaction(); }

void TABSSQLCommit::Parse() {
  // Any words may follow (COMMIT WORK); FLUSH among them asks for the flush.
  while (NextToken()) {
    if (IsWord(rwFLUSH)) FFlush = true;
  }
}

void TABSSQLCommit::Execute(bool, bool&) { Database().Commit(FFlush); }

void TABSSQLRollback::Parse() {
  while (NextToken()) {
  }
}

void TABSSQLRollback::Execute(bool, bool&) { Database().Rollback(); }
