// The system values LASTAUTOINC(table [MEMORY], field) and ROWNUM (codes 47 and 49).
//
// LASTAUTOINC reads the last value an auto-increment field's counter handed out, as a value
// of the field's type. The counter belongs to the table data of a database, which the
// expression layer cannot reach by itself: the statement layer hands the node a source
// (TABSAutoIncSource) for the database the expression works in. ROWNUM is a counter kept by
// the node, raised by one at each evaluation (1 for the first row it is evaluated on).
#pragma once

#include <string>
#include <string_view>

#include "engine/sql/expr/ABSExprNode.h"

// Where LASTAUTOINC finds auto-increment counters: the tables of a database (on disk or,
// with inMemory, in memory). Unknown tables and fields are the source's errors to raise.
class TABSAutoIncSource {
 public:
  virtual ~TABSAutoIncSource() = default;
  // The declared type of the field.
  virtual TABSAdvancedFieldType AutoIncFieldType(std::string_view databaseName, std::string_view tableName,
                                                 bool inMemory, std::string_view fieldName) = 0;
  // The last value of the field's counter, as a value of the field's type, into `value`.
  virtual void GetLastAutoInc(std::string_view databaseName, std::string_view tableName, bool inMemory,
                              std::string_view fieldName, TABSVariant& value) = 0;
};

class TABSExprNodeSystem : public TABSExprNode {
 public:
  // ROWNUM.
  TABSExprNodeSystem();
  // LASTAUTOINC.
  TABSExprNodeSystem(std::string tableName, bool inMemory, std::string fieldName);

  const std::string& TableName() const { return FTableName; }
  const std::string& FieldName() const { return FFieldName; }
  bool InMemory() const { return FInMemory; }
  const std::string& DatabaseName() const { return FDatabaseName; }
  // The database the counters are read from and the source that reads them.
  void SetAutoIncSource(TABSAutoIncSource* source, std::string databaseName);

  TABSVariant& GetValue() override;
  TABSAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override { return 0; }
  bool IsConstant() const override { return false; }

 private:
  TABSAutoIncSource& Source() const;

  std::string FTableName;
  std::string FFieldName;
  bool FInMemory = false;
  std::string FDatabaseName;
  TABSAutoIncSource* FSource = nullptr;
  int64_t FRowCount = 0;
};

// Hands the source (and the database name) to every LASTAUTOINC node of the tree.
void ABSBindAutoIncSource(TABSExprNode& root, TABSAutoIncSource& source, std::string_view databaseName);
