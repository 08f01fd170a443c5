// The whitelist rows. A row is 8 bytes (entry position and mark); everything a cell shows
// is derived from the entry on each call, which is what lets the view read changed
// entries without being told which texts changed.
#include "app/view/WhitelistModel.h"

#include <algorithm>
#include <numeric>

#include <QColor>

#include "app/view/EntryOrder.h"
#include "app/view/EntryText.h"

namespace {

// Indexed by column number, so there is one caption per kColumnCount column.
const char* const kColumnCaptions[TWhitelistModel::kColumnCount] = {"Sender Email", "Recipient Email",
                                                                    "Last Updated"};

}  // namespace

TWhitelistModel::TWhitelistModel(const TDozoList& entries, QObject* parent)
    : QAbstractTableModel(parent), FEntries(entries) {}

// A flat table: only the invisible root has rows, and no row has children.
int TWhitelistModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TWhitelistModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant TWhitelistModel::data(const QModelIndex& index, int role) const {
  // The row check comes first, so a stale index from the view answers nothing.
  if (!index.isValid() || !IsRow(index.row())) return {};
  const TRow& row = FRows[static_cast<size_t>(index.row())];
  // Answered before the entry check, so a marked row is red even if its entry is gone; a null
  // QVariant leaves the view's own text colour.
  if (role == Qt::ForegroundRole) return row.Marked ? QVariant(QColor(255, 0, 0)) : QVariant();
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  // Guards against a list changed without Rebuild: the cell is empty instead of Items throwing
  // std::out_of_range.
  if (row.Entry < 0 || row.Entry >= FEntries.Count()) return {};
  const TDozoEntry& entry = FEntries.Items(row.Entry);
  if (role == Qt::ToolTipRole) return RowHint(entry);
  switch (index.column()) {
    case 0: return FromAnsi(entry.Sender);
    case 1: return FromAnsi(entry.Recipient);
    case 2: return FormatLastHit(entry.LastHit);
    default: return QString();
  }
}

// Only the horizontal captions are our own; other sections and roles get the base class's answer.
QVariant TWhitelistModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kColumnCount)
    return QString::fromLatin1(kColumnCaptions[section]);
  return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags TWhitelistModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // Marks are shown as red text, never as check boxes.
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void TWhitelistModel::sort(int column, Qt::SortOrder order) { SortByColumn(column, order); }

void TWhitelistModel::Rebuild() {
  beginResetModel();
  // Row i points at entry i, unmarked. SortRows then applies the current sort column, so a new
  // query keeps the user's order; its position map is not needed because the reset drops
  // persistent indexes.
  FRows.assign(static_cast<size_t>(FEntries.Count()), TRow{});
  for (size_t i = 0; i < FRows.size(); ++i) FRows[i].Entry = static_cast<int32_t>(i);
  SortRows();
  endResetModel();
}

void TWhitelistModel::Clear() {
  beginResetModel();
  FRows.clear();
  endResetModel();
}

int32_t TWhitelistModel::EntryIndex(int row) const { return FRows.at(static_cast<size_t>(row)).Entry; }

const TDozoEntry& TWhitelistModel::Entry(int row) const { return FEntries.Items(EntryIndex(row)); }

bool TWhitelistModel::IsMarked(int row) const { return IsRow(row) && FRows[static_cast<size_t>(row)].Marked; }

void TWhitelistModel::SetMarked(int row, bool marked) {
  if (!IsRow(row)) return;
  FRows[static_cast<size_t>(row)].Marked = marked;
  EmitMarksChanged(row, row);
}

void TWhitelistModel::ChangeMark(int row, bool mark, bool unmark) {
  // For example, with mark and unmark both false an unmarked row becomes marked and a marked one
  // unmarked.
  if (IsRow(row)) SetMarked(row, NewMark(FRows[static_cast<size_t>(row)].Marked, mark, unmark));
}

void TWhitelistModel::ChangeAllMarks(bool mark, bool unmark) {
  // Without this check an empty model would emit dataChanged for the rows 0 to -1.
  if (FRows.empty()) return;
  for (TRow& row : FRows) row.Marked = NewMark(row.Marked, mark, unmark);
  EmitMarksChanged(0, static_cast<int>(FRows.size()) - 1);
}

void TWhitelistModel::MarkRange(int fromRow, int toRow, bool marked) {
  // Both ends must be rows; MarkRange(7, 3, true) marks rows 3 to 7 and emits one dataChanged for
  // them.
  if (!IsRow(fromRow) || !IsRow(toRow)) return;
  const int first = std::min(fromRow, toRow);
  const int last = std::max(fromRow, toRow);
  for (int row = first; row <= last; ++row) FRows[static_cast<size_t>(row)].Marked = marked;
  EmitMarksChanged(first, last);
}

int TWhitelistModel::MarkedCount() const {
  return static_cast<int>(std::count_if(FRows.begin(), FRows.end(), [](const TRow& row) { return row.Marked; }));
}

TIntegerList TWhitelistModel::MarkedRowIndexes() const {
  TIntegerList result;
  for (const TRow& row : FRows)
    if (row.Marked) result.Add(FEntries.Items(row.Entry).RowIndex);
  return result;
}

void TWhitelistModel::SortByColumn(int32_t column, Qt::SortOrder order) {
  // The layout signal goes out before FRows changes. The persistent indexes still hold old rows,
  // and each old row r moves to newRowOf[r].
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  FSortColumn = column;
  FSortOrder = order;
  const std::vector<int> newRowOf = SortRows();
  const QModelIndexList before = persistentIndexList();
  QModelIndexList after;
  after.reserve(before.size());
  for (const QModelIndex& index : before) {
    const bool moves = index.isValid() && static_cast<size_t>(index.row()) < newRowOf.size();
    after.append(moves ? createIndex(newRowOf[static_cast<size_t>(index.row())], index.column()) : QModelIndex());
  }
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// The permutation is sorted rather than FRows itself, so that each old row's new position can be
// recorded. For example, old rows [A, B, C] sorted as order [2, 0, 1] give [C, A, B] and newRowOf
// = [1, 2, 0].
std::vector<int> TWhitelistModel::SortRows() {
  std::vector<int> order(FRows.size());
  std::iota(order.begin(), order.end(), 0);
  // kNoColumn or any negative column keeps the identity order, so the rows stay as they are.
  if (FSortColumn != kNoColumn && FSortColumn >= 0) {
    const bool descending = FSortOrder == Qt::DescendingOrder;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      const int32_t result = CompareEntries(FEntries.Items(FRows[static_cast<size_t>(a)].Entry),
                                            FEntries.Items(FRows[static_cast<size_t>(b)].Entry), FSortColumn);
      // Descending tests result > 0 instead of reversing the sorted order, so that stable_sort
      // still keeps tied rows in their current order.
      return descending ? result > 0 : result < 0;
    });
  }
  std::vector<TRow> sorted;
  sorted.reserve(FRows.size());
  std::vector<int> newRowOf(FRows.size());
  for (size_t i = 0; i < order.size(); ++i) {
    sorted.push_back(FRows[static_cast<size_t>(order[i])]);
    newRowOf[static_cast<size_t>(order[i])] = static_cast<int>(i);
  }
  FRows.swap(sorted);
  return newRowOf;
}

int TWhitelistModel::RemoveMarkedRows(int focusedRow) {
  const bool hasFocus = IsRow(focusedRow);
  std::vector<TRow> kept;
  kept.reserve(FRows.size());
  int keptBefore = -1;
  int keptFromFocus = -1;
  // For example, with rows 0 to 5, rows 2 and 3 marked and focus on 3: rows 0 and 1 set keptBefore
  // to 0 and then 1, rows 2 and 3 are skipped, and row 4 sets keptFromFocus to 2, which is the
  // answer. An unmarked focused row is the first kept one from the focus on, so it answers its own
  // new position.
  for (size_t i = 0; i < FRows.size(); ++i) {
    if (FRows[i].Marked) continue;
    const int newRow = static_cast<int>(kept.size());
    if (hasFocus && static_cast<int>(i) < focusedRow) keptBefore = newRow;
    else if (hasFocus && keptFromFocus < 0) keptFromFocus = newRow;
    kept.push_back(FRows[i]);
  }
  beginResetModel();
  FRows.swap(kept);
  endResetModel();
  return keptFromFocus >= 0 ? keptFromFocus : keptBefore;
}

void TWhitelistModel::RemoveRowAt(int row) {
  // Only the display row goes; the entry stays in the list, and the other rows keep their marks.
  if (!IsRow(row)) return;
  beginRemoveRows(QModelIndex(), row, row);
  FRows.erase(FRows.begin() + row);
  endRemoveRows();
}

void TWhitelistModel::EmitMarksChanged(int firstRow, int lastRow) {
  // Covers every column of the rows and names only the foreground role, since marks change nothing
  // else a cell shows.
  emit dataChanged(index(firstRow, 0), index(lastRow, kColumnCount - 1), {Qt::ForegroundRole});
}
