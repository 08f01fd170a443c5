// The transaction statements: START TRANSACTION, COMMIT [... FLUSH ...] and ROLLBACK.
// They control the transaction of the query's database component, whose session then
// keeps every change of the statements that follow until COMMIT writes them or ROLLBACK
// throws them away.
#pragma once

#include "engine/sql/processor/ABSSQLCommand.h"

class TABSSQLStartTransaction : public TABSSQLCommand {
 public:
  using TABSSQLCommand::TABSSQLCommand;
  void Parse() override;
  void Execute(bool requestLive, bool& readOnly) override;
};

class TABSSQLCommit : public TABSSQLCommand {
 public:
  using TABSSQLCommand::TABSSQLCommand;
  void Parse() override;
  void Execute(bool requestLive, bool& readOnly) override;
  // The file's buffers are flushed to disk after the commit.
  bool Flush() const { return FFlush; }

 private:
  bool FFlush = false;
};

class TABSSQLRollback : public TABSSQLCommand {
 public:
  using TABSSQLCommand::TABSSQLCommand;
  void Parse() override;
  void Execute(bool requestLive, bool& readOnly) override;
};
