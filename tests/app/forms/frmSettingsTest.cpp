// The settings dialog as a user drives it: typing a limit and confirming it with Ok or
// Enter, refusals of limits below 1 (the dialog stays open for a second try), and Cancel
// or Escape leaving the stored limit alone.
#include "app/forms/frmSettings.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include "data/Settings.h"
#include "support/ModalDialogs.h"

namespace {

constexpr int32_t kStoredLimit = 500;

struct Message {
  QString text;
  QString caption;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
};

struct Outcome {
  bool confirmed = false;
  int32_t maxItems = 0;
  // The dialog was still open after the user's last step (the test then cancelled it).
  bool leftOpen = false;
  std::optional<Message> message;
};

// Runs EditSettings on a stored limit of kStoredLimit; `user` plays the user on the
// dialog. Any message box it raises is noted and answered.
Outcome RunDialog(const std::function<void(TfrmSettings&)>& user) {
  TSettings settings;
  settings.MaxItems = kStoredLimit;
  Outcome outcome;
  modal_test::WhenModal([&](QWidget& modal) {
    auto* dialog = qobject_cast<TfrmSettings*>(&modal);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->spedMaxItems.text(), QString::number(kStoredLimit));
    // The offscreen platform does not activate windows by itself.
    QApplication::setActiveWindow(dialog);
    // The answer to a message box may come only while the user acts: a message that never
    // came leaves it waiting, and it must not take a later test's dialog for one.
    auto acting = std::make_shared<bool>(true);
    modal_test::WhenModal([&outcome, acting](QWidget& box) {
      auto* messageBox = qobject_cast<QMessageBox*>(&box);
      if (!*acting || messageBox == nullptr) return;
      outcome.message = Message{messageBox->text(), messageBox->windowTitle(), messageBox->icon()};
      messageBox->done(QMessageBox::Ok);
    });
    user(*dialog);
    *acting = false;
    outcome.leftOpen = dialog->isVisible();
    if (outcome.leftOpen) dialog->btnCancel.click();
  });
  outcome.confirmed = EditSettings(settings);
  outcome.maxItems = settings.MaxItems;
  return outcome;
}

// Where the keys a user types go: the dialog opens with the focus in the spin edit.
QWidget& KeyTarget(TfrmSettings& dialog) {
  QWidget* focus = QApplication::focusWidget();
  const bool inSpinEdit = focus == &dialog.spedMaxItems || dialog.spedMaxItems.isAncestorOf(focus);
  EXPECT_TRUE(inSpinEdit);
  return inSpinEdit ? *focus : dialog.spedMaxItems;
}

void Type(TfrmSettings& dialog, const QString& text) {
  dialog.spedMaxItems.selectAll();
  QTest::keyClick(&KeyTarget(dialog), Qt::Key_Backspace);
  QTest::keyClicks(&KeyTarget(dialog), text);
}

void ExpectRefusal(const Outcome& outcome) {
  ASSERT_TRUE(outcome.message.has_value());
  EXPECT_EQ(outcome.message->text, "Enter a number larger than zero.");
  EXPECT_EQ(outcome.message->caption, "DOZO Editor");
  EXPECT_EQ(outcome.message->icon, QMessageBox::Critical);
  EXPECT_TRUE(outcome.leftOpen);
  EXPECT_FALSE(outcome.confirmed);
  EXPECT_EQ(outcome.maxItems, kStoredLimit);
}

TEST(frmSettings, OkTakesANumberOfOneOrMore) {
  struct Case {
    const char* typed;
    int32_t limit;
  };
  // Letters never reach the text: the spin edit refuses them as they are typed.
  for (const Case& c : {Case{"250", 250}, Case{"1", 1}, Case{"2147483647", 2147483647}, Case{"12abc", 12}}) {
    SCOPED_TRACE(c.typed);
    Outcome outcome = RunDialog([&](TfrmSettings& dialog) {
      Type(dialog, c.typed);
      dialog.btnOk.click();
    });
    EXPECT_TRUE(outcome.confirmed);
    EXPECT_FALSE(outcome.leftOpen);
    EXPECT_FALSE(outcome.message.has_value());
    EXPECT_EQ(outcome.maxItems, c.limit);
  }
}

TEST(frmSettings, OkRefusesWhatIsNoNumberAboveZero) {
  for (const char* typed : {"0", "-3", "", "-", "abc"}) {
    SCOPED_TRACE(typed);
    ExpectRefusal(RunDialog([&](TfrmSettings& dialog) {
      Type(dialog, typed);
      dialog.btnOk.click();
    }));
  }
}

TEST(frmSettings, ASecondTryAfterARefusal) {
  Outcome outcome = RunDialog([](TfrmSettings& dialog) {
    Type(dialog, "0");
    dialog.btnOk.click();
    ASSERT_TRUE(dialog.isVisible());
    QApplication::setActiveWindow(&dialog);  // back from the message box
    Type(dialog, "75");
    dialog.btnOk.click();
  });
  EXPECT_TRUE(outcome.message.has_value());
  EXPECT_TRUE(outcome.confirmed);
  EXPECT_EQ(outcome.maxItems, 75);
}

TEST(frmSettings, KeysInTheSpinEdit) {
  enum class Result { Confirmed, Cancelled, Open };
  struct Case {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    Result result;
  };
  const Case cases[] = {
      {"Enter confirms", Qt::Key_Return, Qt::NoModifier, Result::Confirmed},
      {"keypad Enter confirms", Qt::Key_Enter, Qt::KeypadModifier, Result::Confirmed},
      {"Escape cancels", Qt::Key_Escape, Qt::NoModifier, Result::Cancelled},
      {"Ctrl+Enter does nothing", Qt::Key_Return, Qt::ControlModifier, Result::Open},
      {"Shift+Escape does nothing", Qt::Key_Escape, Qt::ShiftModifier, Result::Open},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcome = RunDialog([&](TfrmSettings& dialog) {
      Type(dialog, "42");
      QTest::keyClick(&KeyTarget(dialog), c.key, c.modifiers);
    });
    EXPECT_FALSE(outcome.message.has_value());
    EXPECT_EQ(outcome.confirmed, c.result == Result::Confirmed);
    EXPECT_EQ(outcome.leftOpen, c.result == Result::Open);
    EXPECT_EQ(outcome.maxItems, c.result == Result::Confirmed ? 42 : kStoredLimit);
  }
}

TEST(frmSettings, EnterIsRefusedLikeOk) {
  ExpectRefusal(RunDialog([](TfrmSettings& dialog) {
    Type(dialog, "-3");
    QTest::keyClick(&KeyTarget(dialog), Qt::Key_Return);
  }));
}

TEST(frmSettings, CancelLeavesTheLimitAlone) {
  Outcome outcome = RunDialog([](TfrmSettings& dialog) {
    Type(dialog, "42");
    dialog.btnCancel.click();
  });
  EXPECT_FALSE(outcome.confirmed);
  EXPECT_FALSE(outcome.leftOpen);
  EXPECT_EQ(outcome.maxItems, kStoredLimit);
}

}  // namespace
