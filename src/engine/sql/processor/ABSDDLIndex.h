// The index statements: CREATE [UNIQUE] INDEX name ON table (columns) and DROP INDEX
// table.index. They share the table statements' reading of table names and index
// columns, and run through the table's own index operations, which also keep the key
// constraint of a unique index.
#pragma once

#include <string>

#include "engine/sql/processor/ABSDDLTableManipulation.h"

class TABSDDLCreateIndex : public TABSDDLTableManipulation {
 public:
  using TABSDDLTableManipulation::TABSDDLTableManipulation;
  void Parse() override;
  void Execute(bool requestLive, bool& readOnly) override;

  const TABSDDLIndex& Index() const { return FIndex; }

 private:
  TABSDDLIndex FIndex;
};

class TABSDDLDropIndex : public TABSDDLTableManipulation {
 public:
  using TABSDDLTableManipulation::TABSDDLTableManipulation;
  void Parse() override;
  void Execute(bool requestLive, bool& readOnly) override;

  const std::string& IndexName() const { return FIndexName; }

 private:
  std::string FIndexName;
};
