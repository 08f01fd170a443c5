// LASTAUTOINC through its source, and the ROWNUM counter.
#include "engine/sql/functions/ABSExprNodeSystem.h"

#include "engine/types/ABSExcept.h"

// The ROWNUM node has no table or field, and FRowCount starts at 0, so the first GetValue answers
// 1.
TABSExprNodeSystem::TABSExprNodeSystem() : TABSExprNode(doROWNUM) {}

TABSExprNodeSystem::TABSExprNodeSystem(std::string tableName, bool inMemory, std::string fieldName)
    : TABSExprNode(doLASTAUTOINC), FTableName(std::move(tableName)), FFieldName(std::move(fieldName)),
      FInMemory(inMemory) {}

// Called by ABSBindAutoIncSource for each LASTAUTOINC node; the pointer is stored as given and
// used by every later type or value request.
void TABSExprNodeSystem::SetAutoIncSource(TABSAutoIncSource* source, std::string databaseName) {
  FSource = source;
  FDatabaseName = std::move(databaseName);
}

TABSAutoIncSource& TABSExprNodeSystem::Source() const {
  // A LASTAUTOINC node asked for its type or value before a source was bound raises 20136 here.
  if (!FSource) throw EABSException(20136, "Nil pointer occured");
  return *FSource;
}

TABSAdvancedFieldType TABSExprNodeSystem::GetDataType() {
  if (FOperator == doROWNUM) return aftInteger;
  return Source().AutoIncFieldType(FDatabaseName, FTableName, FInMemory, FFieldName);
}

TABSVariant& TABSExprNodeSystem::GetValue() {
  if (FOperator == doROWNUM) {
    // The count rises at every call, not once per row, so evaluating the node twice for one row
    // advances it by two; the third call answers 3.
    ++FRowCount;
    // The result is retyped only when it does not already hold an integer.
    if (FResult.DataType() != bftInteger) FResult.Clear(bftInteger);
    FResult.SetAsInteger(static_cast<int32_t>(FRowCount));
    return FResult;
  }
  Source().GetLastAutoInc(FDatabaseName, FTableName, FInMemory, FFieldName, FResult);
  return FResult;
}

// Walks the tree depth first; only doLASTAUTOINC nodes are bound, so ROWNUM nodes of the same
// class keep no source.
void ABSBindAutoIncSource(TABSExprNode& root, TABSAutoIncSource& source, std::string_view databaseName) {
  if (auto* system = dynamic_cast<TABSExprNodeSystem*>(&root); system && system->Operator() == doLASTAUTOINC)
    system->SetAutoIncSource(&source, std::string(databaseName));
  for (int32_t i = 0; i < root.ChildCount(); ++i) ABSBindAutoIncSource(root.Child(i), source, databaseName);
}
