// The settings dialog: the one setting a user edits while the program runs, the view
// limit (how many rows a query shows). The main window runs it through EditSettings from
// its Settings command and from the view-limit notice; the new limit reaches TSettings
// only when the user confirms, applies from the next query on, and is written to the
// settings file when the program ends.
#pragma once

#include <cstdint>
#include <optional>

#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

class TSettings;

class TfrmSettings : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmSettings(QWidget* parent = nullptr);

  // The number in the spin edit's text; nullopt when the text is no integer (empty,
  // or out of the 32-bit range).
  std::optional<int32_t> EnteredMaxItems() const;

  QGroupBox GroupBox1;
  QLabel Label1;
  QSpinBox spedMaxItems;
  QPushButton btnOk;
  QPushButton btnCancel;

 public slots:
  // Closes the dialog as confirmed when the spin edit holds a number of 1 or more;
  // otherwise says "Enter a number larger than zero." and the dialog stays open.
  void btnOkClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Escape and Enter without Shift, Ctrl or Alt click Cancel and Ok. True when handled.
  bool spedMaxItemsKeyDown(const QKeyEvent& event);
};

// Runs the dialog modally over `parent` with the spin edit set to settings.MaxItems.
// When the user confirms, MaxItems takes the entered number and the result is true;
// otherwise MaxItems stays as it was and the result is false.
bool EditSettings(TSettings& settings, QWidget* parent = nullptr);
