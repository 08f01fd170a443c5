// The list control of the main window ("vstData"): a flat three-column tree view over a
// TWhitelistModel. It draws (grid lines, the focused row in button face with a
// button-shadow border, marked rows in red through the model) and turns the user's keys
// and clicks into the model's marking; which rows change is the model's business. Header
// clicks do not sort by themselves: they are reported (HeaderClicked) to the main window,
// which decides the direction, sorts the model and sets the indicator back here.
//
// "Focused row" is the view's current row; the view keeps the selection on it.
#pragma once

#include <QTreeView>

#include "app/view/WhitelistModel.h"
#include "data/IntegerList.h"

class TWhitelistView : public QTreeView {
  Q_OBJECT

 public:
  explicit TWhitelistView(QWidget* parent = nullptr);

  // Also through setModel; any other model leaves the view without marking.
  void SetWhitelistModel(TWhitelistModel* model);
  void setModel(QAbstractItemModel* model) override;
  TWhitelistModel* WhitelistModel() const { return FModel; }

  // -1 when no row is focused.
  int FocusedRow() const;
  // Makes the row current, clears the selection and selects it; -1 (or no such row)
  // leaves nothing focused.
  void FocusRow(int row);
  void FocusFirstRow();

  // The new state of a row: marked with `mark`, else unmarked with `unmark`, else
  // toggled. Applied to every row (allRows), or to the focused row, after which
  // `advance` moves the focus to the next row when there is one.
  void ChangeMarks(bool mark, bool unmark, bool allRows, bool advance);
  // After a successful delete: the marked rows go; with none marked, the focused row
  // goes and its next row (or previous, for the last) takes the focus. When the focused
  // row was among the marked ones, the focus moves the same way.
  void RemoveDeletedNodes();
  // RowIndex of the entries of the marked rows in display order; with none marked, the
  // focused row's; empty when neither.
  TIntegerList RowsToDelete() const;
  // Every column but the last takes the width of its widest cell text (never below its
  // minimum).
  void FitColumns();
  void SetSortIndicator(int column, Qt::SortOrder order);

  static constexpr int kDefaultWidths[TWhitelistModel::kColumnCount] = {160, 160, 376};
  static constexpr int kMinimumWidths[TWhitelistModel::kColumnCount] = {100, 110, 100};
  static constexpr int kHintDisplayMsecs = 40000;

 signals:
  // A left-button click on a header section.
  void HeaderClicked(int column);
  // A left-button click in the list, after the focus moved; rowFocused tells whether a
  // row is focused now.
  void RowClicked(bool rowFocused);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void drawRow(QPainter* painter, const QStyleOptionViewItem& options, const QModelIndex& index) const override;
  // Typing does not jump to a row: only the keys above act in the list.
  void keyboardSearch(const QString& search) override;
  // A Ctrl+click selects like any click instead of deselecting, so that the selection
  // stays on the focused row.
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                       const QEvent* event = nullptr) const override;

 private:
  int CurrentColumn() const;
  // Focuses a row without scrolling: used while a press is handled, where scrolling
  // would move another row under the pointer.
  void FocusRowAt(int row, bool scroll);
  // What a press of a mouse button does to the marks before the view's own handling.
  void ApplyPressRules(const QMouseEvent& event);
  void KeepMinimumWidth(int column, int newSize);

  TWhitelistModel* FModel = nullptr;
  // The press being released began a double click (which is no second click).
  bool FDoubleClickPress = false;
  // A double click is being handled: the base class may pass it on as a press, for
  // which the press rules already ran.
  bool FInDoubleClick = false;
};
