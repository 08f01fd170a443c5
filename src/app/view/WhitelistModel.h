// The rows of the whitelist view over the main window's TDozoList. Per display row it
// keeps the position of its entry in the list and the row's mark, nothing else: the
// texts are made from the entry whenever the view asks (data()), so even a large view
// limit costs one entry per row and a few bytes here. Marking, sorting and removing
// rows are decided here; the view (TWhitelistView) only forwards the user's keys and
// clicks. Every bulk change is announced as one signal (one dataChanged, one layout
// change or one reset) so that the view repaints once.
//
// The model does not own the list. Whoever changes the list's entries calls Rebuild or
// Clear before the view paints again; data() answers nothing for an entry that is gone.
#pragma once

#include <cstdint>
#include <vector>

#include <QAbstractTableModel>

#include "app/view/DozoList.h"
#include "data/IntegerList.h"

class TWhitelistModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kColumnCount = 3;
  // No sort column: rows stay in list order.
  static constexpr int32_t kNoColumn = -1;

  explicit TWhitelistModel(const TDozoList& entries, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  // Display: sender, recipient, last hit; foreground: red for a marked row, nothing
  // (the view's own text colour) otherwise; tool tip: the row's hint.
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // The same as SortByColumn.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  // One reset: one unmarked row per entry, in list order, then sorted.
  void Rebuild();
  // One reset: no rows.
  void Clear();

  int32_t EntryIndex(int row) const;
  const TDozoEntry& Entry(int row) const;

  // The new mark of a row: marked with `mark`, else unmarked with `unmark`, else the
  // opposite of its current mark.
  static bool NewMark(bool marked, bool mark, bool unmark) { return mark || (!unmark && !marked); }
  bool IsMarked(int row) const;
  void SetMarked(int row, bool marked);
  // NewMark applied to one row, or to every row (one dataChanged).
  void ChangeMark(int row, bool mark, bool unmark);
  void ChangeAllMarks(bool mark, bool unmark);
  // Every row from fromRow to toRow, both included, either direction (one dataChanged).
  void MarkRange(int fromRow, int toRow, bool marked);
  int MarkedCount() const;
  // RowIndex of the entry of every marked row, in display order.
  TIntegerList MarkedRowIndexes() const;

  // Stable sort by CompareEntries, reversed for descending, as one layout change that
  // keeps persistent indexes (the focused and selected rows) on their entries.
  void SortByColumn(int32_t column, Qt::SortOrder order);
  int32_t SortColumn() const { return FSortColumn; }
  Qt::SortOrder SortOrder() const { return FSortOrder; }

  // Removes every marked row in one reset and answers where the row that was at
  // `focusedRow` went: its new position when it stays, else the next remaining row
  // after it, else the nearest remaining one before it; -1 when none remains (or
  // focusedRow is no row).
  int RemoveMarkedRows(int focusedRow);
  // Removes one row (beginRemoveRows/endRemoveRows).
  void RemoveRowAt(int row);

 private:
  struct TRow {
    int32_t Entry = 0;
    bool Marked = false;
  };

  bool IsRow(int row) const { return row >= 0 && static_cast<size_t>(row) < FRows.size(); }
  // Sorts FRows by the current column and order; answers each old row's new position.
  std::vector<int> SortRows();
  void EmitMarksChanged(int firstRow, int lastRow);

  const TDozoList& FEntries;
  std::vector<TRow> FRows;
  int32_t FSortColumn = kNoColumn;
  Qt::SortOrder FSortOrder = Qt::AscendingOrder;
};
