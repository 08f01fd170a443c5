// The part of a record-search condition that an index entry's stored key can settle, as
// the TABSIndexKeyFilter that TABSExpression gives a scan over that index. Index keys hold
// the leading bytes of their text columns as the record holds them, so a LIKE of a key
// column with a constant pattern can often be found false from those bytes alone
// (TABSLikePattern::RejectsStart), and the scan need not read the record. AND rejects a
// key when any of its operands does, OR when all of them do; every other node, and every
// key the bytes cannot settle, is left to the condition on the record. The filter only
// ever answers "certainly not true".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/sql/expr/ABSLikePattern.h"
#include "engine/storage/search/ABSScanSearchCondition.h"

class TABSExprNode;
class TABSRecordKeyRef;

class TABSExprKeyFilter final : public TABSIndexKeyFilter {
 public:
  // One test of the tree Create builds.
  enum class TKind : uint8_t { Like, AnyRejects, AllReject };
  struct TTest {
    TKind Kind = TKind::Like;
    // Like: where the column (its null flag, then its bytes) lies in the key, how many
    // value bytes the key keeps, and the size of the field's slot in a record.
    int32_t NodeOffset = 0;
    int32_t KeptSize = 0;
    int32_t SlotSize = 0;
    TABSLikePattern Pattern;
    // AnyRejects (AND) / AllReject (OR): the operands' tests.
    std::vector<TTest> Parts;
  };

  // The filter of a condition over the keys `keyRef` describes; null when no key can
  // settle it. Constant operands are read now: the filter serves one scan.
  static std::unique_ptr<TABSExprKeyFilter> Create(TABSExprNode& condition, const TABSRecordKeyRef& keyRef);
  explicit TABSExprKeyFilter(TTest test) : FTest(std::move(test)) {}

  bool Rejects(const uint8_t* key) const override;

 private:
  static std::optional<TTest> Build(TABSExprNode& node, const TABSRecordKeyRef& keyRef);
  static std::optional<TTest> BuildLike(TABSExprNode& node, const TABSRecordKeyRef& keyRef);
  static bool Rejects(const TTest& test, const uint8_t* key);

  TTest FTest;
};
