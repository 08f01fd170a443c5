// Building the key tests from a condition tree and running them on stored keys. A LIKE
// is tested only where the key column is the very slot the LIKE's field reads (same
// field number, offset and type), so that the key's bytes are the text the LIKE would
// match, and only on the single-byte path of the LIKE's own matcher.
#include "engine/sql/expr/ABSExprKeyFilter.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "engine/sql/expr/ABSExprNodeBoolean.h"
#include "engine/sql/expr/ABSExprNodeField.h"
#include "engine/storage/btree/ABSBTreeKeyRef.h"
#include "engine/storage/table/ABSFieldDef.h"
#include "engine/types/ABSExcept.h"

std::unique_ptr<TABSExprKeyFilter> TABSExprKeyFilter::Create(TABSExprNode& condition, const TABSRecordKeyRef& keyRef) {
  std::optional<TTest> test = Build(condition, keyRef);
  if (!test) return nullptr;
  return std::make_unique<TABSExprKeyFilter>(std::move(*test));
}

std::optional<TABSExprKeyFilter::TTest> TABSExprKeyFilter::Build(TABSExprNode& node, const TABSRecordKeyRef& keyRef) {
  const bool connective = (node.Operator() == doAND || node.Operator() == doOR) &&
                          dynamic_cast<TABSExprNodeBoolean*>(&node) != nullptr;
  if (!connective) return BuildLike(node, keyRef);
  const bool isAnd = node.Operator() == doAND;
  TTest test;
  test.Kind = isAnd ? TKind::AnyRejects : TKind::AllReject;
  for (int32_t i = 0; i < node.ChildCount(); ++i) {
    std::optional<TTest> part = Build(node.Child(i), keyRef);
    // An AND is not true when any operand is not; an OR only when none is true, which an
    // operand the key cannot judge leaves open.
    if (part) {
      test.Parts.push_back(std::move(*part));
    } else if (!isAnd) {
      return std::nullopt;
    }
  }
  if (test.Parts.empty()) return std::nullopt;
  return test;
}

std::optional<TABSExprKeyFilter::TTest> TABSExprKeyFilter::BuildLike(TABSExprNode& node,
                                                                     const TABSRecordKeyRef& keyRef) {
  if (dynamic_cast<TABSExprNodeBoolean*>(&node) == nullptr) return std::nullopt;
  std::string pattern;
  TABSExprNodeField* field = nullptr;
  TABSBaseFieldType patternType = bftUnknown;
  try {
    field = ConstantLikeField(node, pattern);
    if (field == nullptr) return std::nullopt;
    patternType = node.Child(1).GetValue().DataType();
  } catch (const EABSException&) {
    // A pattern that cannot be read now fails on the first record as before.
    return std::nullopt;
  }
  const TABSFieldDef& def = *field->FieldDef();
  const TABSBaseFieldType type = def.BaseType();
  // The single-byte matcher is the one the LIKE takes for these operand types.
  if (!IsAnsiStringBaseType(type) || !IsAnsiStringBaseType(ResultType(type, patternType, false))) return std::nullopt;
  for (const TABSKeyColumnRef& column : keyRef.Columns()) {
    if (column.FieldNo != field->FieldNo() || column.RecordOffset != def.MemoryOffset() || column.DataType != type)
      continue;
    TTest test;
    test.Kind = TKind::Like;
    test.NodeOffset = column.NodeOffset;
    test.KeptSize = column.TruncExtra != 0 ? column.PrefixLength : column.FullLength - 1;
    test.SlotSize = def.MemorySize();
    test.Pattern.Prepare(pattern, node.CaseInsensitive());
    return test;
  }
  return std::nullopt;
}

bool TABSExprKeyFilter::Rejects(const uint8_t* key) const { return Rejects(FTest, key); }

bool TABSExprKeyFilter::Rejects(const TTest& test, const uint8_t* key) {
  switch (test.Kind) {
    case TKind::AnyRejects:
      return std::any_of(test.Parts.begin(), test.Parts.end(), [key](const TTest& part) { return Rejects(part, key); });
    case TKind::AllReject:
      return std::all_of(test.Parts.begin(), test.Parts.end(), [key](const TTest& part) { return Rejects(part, key); });
    case TKind::Like:
      break;
  }
  const uint8_t* column = key + test.NodeOffset;
  // A NULL text makes the LIKE unknown, which is not true either.
  if (column[0] != 0) return true;
  // The text ends at its first zero byte or at the end of its slot, as the field reads it.
  const char* bytes = reinterpret_cast<const char*>(column + 1);
  const size_t known = size_t(std::min(test.KeptSize, test.SlotSize));
  const size_t length = strnlen(bytes, known);
  const bool whole = length < known || test.KeptSize >= test.SlotSize;
  return test.Pattern.RejectsStart(std::string_view(bytes, length), whole);
}
