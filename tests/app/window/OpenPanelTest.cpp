// The open panel offers the default database only when its file exists, and moves the
// other link into its place otherwise; both links report their tags.
#include "app/window/OpenPanel.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <QSignalSpy>
#include <QTest>

#include "support/TempDir.h"

namespace {

class OpenPanelTest : public ::testing::Test {
 protected:
  OpenPanelTest() {
    panel.resize(724, 124);
    defaultLink = panel.findChild<TLinkLabel*>(QStringLiteral("lbLinkDefaultDbOpen"));
    fileLabel = panel.findChild<QLabel*>(QStringLiteral("lbDefaultDbLabel"));
    pathLabel = panel.findChild<QLabel*>(QStringLiteral("lbDefaultDatabase"));
    openLink = panel.findChild<TLinkLabel*>(QStringLiteral("lbOpenDb"));
  }

  testing_support::TempDir folder;
  TOpenPanel panel;
  TLinkLabel* defaultLink;
  QLabel* fileLabel;
  QLabel* pathLabel;
  TLinkLabel* openLink;
};

TEST_F(OpenPanelTest, OffersTheDefaultOnlyWhenItsFileExists) {
  const std::string existing = folder.File("dozo.abs");
  std::ofstream(existing) << "x";
  const struct {
    const char* name;
    std::string path;
    bool offered;
  } cases[] = {
      // In this order, so that the panel also goes from offering to not offering and back.
      {"existing file", existing, true},
      {"no path", "", false},
      {"existing file again", existing, true},
      {"missing file", folder.File("missing.abs"), false},
      {"a folder", folder.Path(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    panel.ShowDefault(c.path);
    EXPECT_EQ(defaultLink->isVisibleTo(&panel), c.offered);
    EXPECT_EQ(fileLabel->isVisibleTo(&panel), c.offered);
    EXPECT_EQ(pathLabel->isVisibleTo(&panel), c.offered);
    EXPECT_EQ(panel.DefaultPath(), QString::fromStdString(c.path));
    EXPECT_EQ(openLink->text(),
              c.offered ? QStringLiteral("Open another database...") : QStringLiteral("Open a database..."));
    EXPECT_EQ(openLink->pos(), QPoint(8, c.offered ? 96 : 48));
    // The link is only as wide as its text, so blank space beside it does not click.
    EXPECT_EQ(openLink->width(), openLink->sizeHint().width());
  }
  EXPECT_EQ(panel.height(), 124);
}

TEST_F(OpenPanelTest, LinksReportTheirTags) {
  const std::string existing = folder.File("dozo.abs");
  std::ofstream(existing) << "x";
  panel.ShowDefault(existing);
  panel.show();
  QSignalSpy linkClicked(&panel, &TOpenPanel::LinkClicked);
  QTest::mouseClick(defaultLink, Qt::LeftButton);
  QTest::mouseClick(openLink, Qt::LeftButton);
  QTest::mouseClick(openLink, Qt::RightButton);
  ASSERT_EQ(linkClicked.count(), 2);
  EXPECT_EQ(linkClicked.at(0).at(0).toInt(), TOpenPanel::kDefaultDbTag);
  EXPECT_EQ(linkClicked.at(1).at(0).toInt(), TOpenPanel::kOpenDbTag);
  EXPECT_EQ(TOpenPanel::kDefaultDbTag, 0);
  EXPECT_EQ(TOpenPanel::kOpenDbTag, 1);
}

}  // namespace
