// Scan search conditions and their array: copying with private key buffers, keeping the
// links between expression and index conditions in both directions, and telling the
// expressions which index conditions the scan uses.
#include "engine/storage/search/ABSScanSearchCondition.h"

#include <algorithm>
#include <cstring>

#include "engine/types/ABSExcept.h"

// Delegates to the assignment, which starts from a fresh object's default members.
TABSScanSearchCondition::TABSScanSearchCondition(const TABSScanSearchCondition& other) { *this = other; }

// Links are copied as raw pointers: the copy names the same conditions, but they do not name it
// back (AddCondition adds those back-links). Any key, whether owned or shared, lands in FOwnedKey,
// so the copy never points into the source's buffer.
TABSScanSearchCondition& TABSScanSearchCondition::operator=(const TABSScanSearchCondition& other) {
  if (this == &other) return *this;
  Expression = other.Expression;
  ConditionType = other.ConditionType;
  KeyColumnCount = other.KeyColumnCount;
  IndexID = other.IndexID;
  SatisfiedByIndex = other.SatisfiedByIndex;
  LinkedNodes = other.LinkedNodes;
  LinkedConditions = other.LinkedConditions;
  // A null buffer or a size of 0 leaves the copy without a key.
  if (other.KeyBuffer != nullptr && other.KeyBufferSize > 0) {
    std::vector<uint8_t> copy(other.KeyBuffer, other.KeyBuffer + other.KeyBufferSize);
    FOwnedKey = std::move(copy);
    KeyBuffer = FOwnedKey.data();
    KeyBufferSize = other.KeyBufferSize;
  } else {
    FOwnedKey.clear();
    KeyBuffer = nullptr;
    KeyBufferSize = 0;
  }
  SharedBuffer = false;
  return *this;
}

// A size of 0 or below leaves KeyBuffer null.
void TABSScanSearchCondition::AllocateKeyBuffer(int32_t size) {
  FOwnedKey.assign(static_cast<size_t>(std::max(size, 0)), 0);
  KeyBuffer = FOwnedKey.empty() ? nullptr : FOwnedKey.data();
  KeyBufferSize = size;
  SharedBuffer = false;
}

// Clearing FOwnedKey frees any owned key. The borrowed buffer must outlive the condition.
void TABSScanSearchCondition::ShareKeyBuffer(uint8_t* buffer, int32_t size) {
  FOwnedKey.clear();
  KeyBuffer = buffer;
  KeyBufferSize = size;
  SharedBuffer = true;
}

// The reference points at the heap object behind the unique_ptr, so it survives reordering of
// FItems and stays valid until that item is deleted.
TABSScanSearchCondition& TABSScanSearchConditionArray::Items(int32_t index) const {
  if (index < 0 || index >= Count())
    throw EABSException(10413, "Invalid item number - ItemNo = %d, ItemCount = %d", {index, Count()});
  return *FItems[static_cast<size_t>(index)];
}

// The expression is borrowed, not owned. IndexID stays -1, so the new item counts as an expression
// condition with no links.
TABSScanSearchCondition& TABSScanSearchConditionArray::AddExpression(TABSScanExpression& expression) {
  auto condition = std::make_unique<TABSScanSearchCondition>();
  condition->Expression = &expression;
  FItems.push_back(std::move(condition));
  return *FItems.back();
}

TABSScanSearchCondition& TABSScanSearchConditionArray::AddCondition(const TABSScanSearchCondition& condition) {
  if (condition.Expression == nullptr && condition.IndexID < 0)
    throw EABSException(10388, "Invalid scan condition - indexID = %d, count = %d", {condition.IndexID, Count()});
  auto copy = std::make_unique<TABSScanSearchCondition>(condition);
  // Only links to conditions of this array survive the copy, and each gets its back-link.
  auto& links = copy->LinkedConditions;
  links.erase(std::remove_if(links.begin(), links.end(),
                             [this](TABSScanSearchCondition* linked) {
                               return std::none_of(FItems.begin(), FItems.end(),
                                                   [linked](const auto& item) { return item.get() == linked; });
                             }),
              links.end());
  for (TABSScanSearchCondition* linked : links) linked->LinkedConditions.push_back(copy.get());
  // copy.get() stays the same after the move into FItems, so the back-links added above remain
  // valid.
  FItems.push_back(std::move(copy));
  return *FItems.back();
}

// Afterwards no other condition holds a pointer to this one, which lets it be freed.
void TABSScanSearchConditionArray::Unlink(TABSScanSearchCondition& condition) {
  for (TABSScanSearchCondition* linked : condition.LinkedConditions) {
    auto& back = linked->LinkedConditions;
    back.erase(std::remove(back.begin(), back.end(), &condition), back.end());
  }
  condition.LinkedConditions.clear();
}

void TABSScanSearchConditionArray::Delete(int32_t index) {
  if (index < 0 || index >= Count())
    throw EABSException(10413, "Invalid item number - ItemNo = %d, ItemCount = %d", {index, Count()});
  auto& item = FItems[static_cast<size_t>(index)];
  if (!item) throw EABSException(10414, "Nil pointer occured", {});
  // Unlink must run before the erase, which destroys the condition the linked ones still point to.
  Unlink(*item);
  FItems.erase(FItems.begin() + index);
}

void TABSScanSearchConditionArray::DeriveIndexConditions(const TABSIndexDefs& indexDefs,
                                                         const TABSFieldDefs& fieldDefs, int32_t sessionID) {
  // Only the expression conditions present now: the derived ones are appended behind.
  const int32_t count = Count();
  for (int32_t i = 0; i < count; ++i) {
    // Items are fetched by number on each pass because appending may reallocate FItems; the
    // condition objects themselves do not move.
    TABSScanSearchCondition& condition = *FItems[static_cast<size_t>(i)];
    if (condition.Expression != nullptr && !condition.IsIndexCondition())
      condition.Expression->DeriveIndexConditions(*this, condition, indexDefs, fieldDefs, sessionID);
  }
}

void TABSScanSearchConditionArray::CheckRangeIndex(int32_t index) const {
  // -1 stands for no condition and passes. Any other number must name an index condition of the
  // array.
  if (index == -1) return;
  if (index < 0 || index >= Count() || !FItems[static_cast<size_t>(index)]->IsIndexCondition())
    throw EABSException(10382, "Invalid condition number = %d, count = %d", {index, Count()});
}

// Both numbers are checked before any expression is told, so a bad j leaves no half-marked
// expressions. Each used index condition tells the expressions it came from which parts it
// answers, and then every expression condition's SatisfiedByIndex is refreshed.
void TABSScanSearchConditionArray::MarkRange(int32_t i, int32_t j, bool answered) {
  CheckRangeIndex(i);
  CheckRangeIndex(j);
  for (int32_t index : {i, j}) {
    if (index < 0) continue;
    const TABSScanSearchCondition& condition = *FItems[static_cast<size_t>(index)];
    for (TABSScanSearchCondition* source : condition.LinkedConditions)
      if (source->Expression != nullptr) source->Expression->SetPartsAnswered(condition.LinkedNodes, answered);
  }
  for (auto& item : FItems)
    if (!item->IsIndexCondition() && item->Expression != nullptr)
      item->SatisfiedByIndex = item->Expression->IsAnsweredByIndex();
}

// When i equals j (one equality condition bounding both ends), it is marked once. Expressions
// count nested uses, so a double mark would need a double clear.
void TABSScanSearchConditionArray::SetRangeFor(int32_t i, int32_t j) { MarkRange(i, i == j ? -1 : j, true); }

// Applies the same collapse, so every clear pairs with its mark.
void TABSScanSearchConditionArray::ClearRangeFor(int32_t i, int32_t j) { MarkRange(i, i == j ? -1 : j, false); }

// Conditions i and j are held by pointer across the reorder and then looked up again, so the
// numbers follow their conditions. Kept items keep their relative order. With items E, I0, I1, E
// satisfied, i = 1 and j = 2, the result is I0, I1 with i = 0 and j = 1.
std::vector<std::unique_ptr<TABSScanSearchCondition>> TABSScanSearchConditionArray::DropSatisfied(int32_t& i,
                                                                                                 int32_t& j) {
  TABSScanSearchCondition* first = i >= 0 && i < Count() ? FItems[static_cast<size_t>(i)].get() : nullptr;
  TABSScanSearchCondition* second = j >= 0 && j < Count() ? FItems[static_cast<size_t>(j)].get() : nullptr;
  std::vector<std::unique_ptr<TABSScanSearchCondition>> dropped;
  std::vector<std::unique_ptr<TABSScanSearchCondition>> kept;
  for (auto& item : FItems) {
    // Index conditions are never dropped, so i and j always find their conditions again.
    if (!item->IsIndexCondition() && item->SatisfiedByIndex)
      dropped.push_back(std::move(item));
    else
      kept.push_back(std::move(item));
  }
  FItems = std::move(kept);
  auto indexOf = [this](const TABSScanSearchCondition* condition) -> int32_t {
    for (int32_t k = 0; k < Count(); ++k)
      if (FItems[static_cast<size_t>(k)].get() == condition) return k;
    return -1;
  };
  i = first != nullptr ? indexOf(first) : i;
  j = second != nullptr ? indexOf(second) : j;
  return dropped;
}

// Dropped conditions go back at the end, not at their old places, so the order after restoring
// differs whenever something was dropped.
void TABSScanSearchConditionArray::RestoreDropped(std::vector<std::unique_ptr<TABSScanSearchCondition>> dropped) {
  for (auto& item : dropped) FItems.push_back(std::move(item));
}
