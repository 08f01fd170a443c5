// The password dialog: its caption, size, texts and masked edit; running it for a database
// component (OK hands the typed password over, Cancel leaves the password alone); and a
// component that is not silent asking for the password of an encrypted file through it.
#include "engine/dialogs/ABSPassDialog.h"

#include <gtest/gtest.h>

#include <string>

#include <QTest>

#include "support/ModalDialogs.h"
#include "engine/client/ABSDatabase.h"
#include "engine/dialogs/ABSDialogs.h"
#include "support/RaisedCode.h"
#include "support/TempDir.h"

namespace {

using modal_test::WhenModal;

// The dialog is fixed-size: equal minimum and maximum sizes leave nothing to drag. OK is the
// default button, so Return in the masked edit confirms it.
TEST(PassDialogTest, LooksAsItShould) {
  TABSPassDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "Database authentication");
  EXPECT_EQ(dialog.size(), QSize(216, 118));
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
  EXPECT_EQ(dialog.lbPassword.text(), "Password:");
  EXPECT_EQ(dialog.lbName.alignment(), Qt::AlignCenter);
  EXPECT_EQ(dialog.Pass.echoMode(), QLineEdit::Password);
  EXPECT_EQ(dialog.cbOk.text(), "OK");
  EXPECT_TRUE(dialog.cbOk.isDefault());
  EXPECT_EQ(dialog.cbCancel.text(), "Cancel");
}

// One database component serves both cases. Its password is reset to "before" on every turn, so
// the Cancel case shows that the old value survives rather than the value that OK typed in the
// turn before.
TEST(PassDialogTest, OkHandsThePasswordOverAndCancelLeavesIt) {
  TABSDatabase database;
  struct Case {
    const char* Name;
    bool Confirm;
    const char* Expected;
  };
  for (const Case& item : {Case{"OK", true, "typed"}, Case{"Cancel", false, "before"}}) {
    SCOPED_TRACE(item.Name);
    database.SetPassword("before");
    QString label;
    // Starts as "not seen" so that, if the answer never runs, the empty-edit check fails instead
    // of passing by accident.
    QString editAtStart = "not seen";
    WhenModal([&](QWidget& modal) {
      auto* dialog = qobject_cast<TABSPassDialog*>(&modal);
      ASSERT_NE(dialog, nullptr);
      label = dialog->lbName.text();
      // Read before typing, to show that the edit opens empty rather than holding the component's
      // current password "before".
      editAtStart = dialog->Pass.text();
      QTest::keyClicks(&dialog->Pass, "typed");
      (item.Confirm ? dialog->cbOk : dialog->cbCancel).click();
    });
    // The call returns true only for OK. The label shows the caption text given as its second
    // argument.
    EXPECT_EQ(ShowPasswordDialog(database, "Database DB"), item.Confirm);
    EXPECT_EQ(label, "Database DB");
    EXPECT_EQ(editAtStart, "");
    EXPECT_EQ(database.Password(), item.Expected);
  }
}

// The file is created encrypted with "secret" and the component then holds "wrong", so Open cannot
// read the file with the password it has and must ask for another.
TEST(PassDialogTest, AComponentThatIsNotSilentAsksThroughTheDialog) {
  testing_support::TempDir dir;
  TABSDatabase database;
  database.SetDatabaseName("Secret");
  database.SetDatabaseFileName(dir.File("secret.abs"));
  database.SetPassword("secret");
  database.CreateDatabase();
  database.SetPassword("wrong");

  // Kept in scope for the rest of the test, during which both opens show the password dialog.
  TABSDialogs dialogs;
  int32_t asked = 0;
  WhenModal([&](QWidget& modal) {
    ++asked;
    auto& dialog = dynamic_cast<TABSPassDialog&>(modal);
    dialog.cbCancel.click();
  });
  // Cancelling the dialog makes Open fail with native code 30445 after exactly one question.
  EXPECT_EQ(CodeOf([&] { database.Open(); }), 30445);
  EXPECT_EQ(asked, 1);

  WhenModal([&](QWidget& modal) {
    ++asked;
    auto& dialog = dynamic_cast<TABSPassDialog&>(modal);
    QTest::keyClicks(&dialog.Pass, "secret");
    // Return presses the default OK button, so the typed "secret" replaces "wrong" and the open
    // goes through.
    QTest::keyClick(&dialog.Pass, Qt::Key_Return);
  });
  database.Open();
  // The count rises by one only: a correct answer is not asked a second time.
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(database.Connected());
  EXPECT_EQ(database.Password(), "secret");
}

}  // namespace
