// The about box: it closes with Escape, shows the program's picture, and its link asks the
// desktop for the product's page, with a message when no browser could be opened (the
// desktop's opener is replaced, so that no test ever starts a real browser).
#include "app/forms/frmAboutBox.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <QMessageBox>
#include <QTest>

#include "support/ModalDialogs.h"

namespace {

TEST(frmAboutBox, EscapeClosesIt) {
  TfrmAboutBox box;
  bool closedByEscape = false;
  modal_test::WhenModal([&](QWidget& modal) {
    QTest::keyClick(&modal, Qt::Key_Escape);
    closedByEscape = !modal.isVisible();
    if (!closedByEscape) box.done(QDialog::Accepted);
  });
  EXPECT_EQ(box.exec(), QDialog::Rejected);
  EXPECT_TRUE(closedByEscape);
}

TEST(frmAboutBox, ShowsTheProgramsPicture) {
  TfrmAboutBox box;
  EXPECT_EQ(box.Image1.pixmap().size(), QSize(90, 90));
}

TEST(frmAboutBox, LinkOpensTheProductPage) {
  struct Message {
    QString text;
    QString caption;
    QMessageBox::Icon icon;
  };
  for (bool opens : {true, false}) {
    SCOPED_TRACE(opens ? "browser opens" : "no browser");
    TfrmAboutBox box;
    std::optional<QUrl> asked;
    box.OpenUrl = [&](const QUrl& url) {
      asked = url;
      return opens;
    };
    std::optional<Message> message;
    // Answers a message box only during the click, so that it cannot wait for a later one.
    auto clicking = std::make_shared<bool>(true);
    modal_test::WhenModal([&message, clicking](QWidget& modal) {
      auto* messageBox = qobject_cast<QMessageBox*>(&modal);
      if (!*clicking || messageBox == nullptr) return;
      message = Message{messageBox->text(), messageBox->windowTitle(), messageBox->icon()};
      messageBox->done(QMessageBox::Ok);
    });
    box.show();
    QTest::mouseClick(&box.lbRivudoLink, Qt::LeftButton, {}, QPoint(3, 3));
    *clicking = false;

    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(*asked, QUrl(TfrmAboutBox::kProductPage));
    EXPECT_EQ(box.lbRivudoLink.text(), TfrmAboutBox::kMakerAddress);
    EXPECT_EQ(message.has_value(), !opens);
    if (message) {
      EXPECT_EQ(message->text, "The default browser could not be opened.");
      EXPECT_EQ(message->caption, "Error");
      EXPECT_EQ(message->icon, QMessageBox::Critical);
    }
  }
}

}  // namespace
