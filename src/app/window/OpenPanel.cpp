// The open panel's controls sit at fixed places; only the second link moves, up into the
// default's place when there is no default to offer.
#include "app/window/OpenPanel.h"

#include <filesystem>
#include <system_error>

#include <QFile>

namespace {

// The panel is 124 pixels high and the two link rows sit 48 pixels apart, so moving the lower link
// to kUpperLinkTop puts it exactly where the default-database link stood.
constexpr int kPanelHeight = 124;
constexpr int kUpperLinkTop = 48;
constexpr int kLowerLinkTop = 96;
constexpr int kLinkLeft = 8;

void PlaceLabel(QLabel& label, int left, int top) {
  label.adjustSize();
  label.move(left, top);
}

// An empty path is refused before the file system is asked. The error_code overload turns a
// missing or unreadable path into false instead of an exception. A directory is also false, as
// only regular files count.
bool IsExistingFile(const std::string& path) {
  if (path.empty()) return false;
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

}  // namespace

TOpenPanel::TOpenPanel(QWidget* parent)
    : QFrame(parent),
      FTopLine(this),
      FHeading(QStringLiteral("Database"), this),
      lbLinkDefaultDbOpen(QStringLiteral("Open the default VUR database..."), this),
      lbDefaultDbLabel(QStringLiteral("File:"), this),
      lbDefaultDatabase(this),
      lbOpenDb(QStringLiteral("Open another database..."), this) {
  setObjectName(QStringLiteral("pnelOpenMenu"));
  lbLinkDefaultDbOpen.setObjectName(QStringLiteral("lbLinkDefaultDbOpen"));
  lbDefaultDbLabel.setObjectName(QStringLiteral("lbDefaultDbLabel"));
  lbDefaultDatabase.setObjectName(QStringLiteral("lbDefaultDatabase"));
  lbOpenDb.setObjectName(QStringLiteral("lbOpenDb"));
  setFixedHeight(kPanelHeight);

  FTopLine.setFrameShape(QFrame::HLine);
  FTopLine.setFrameShadow(QFrame::Sunken);
  // Only the weight is set, so the heading keeps following the window's font otherwise.
  QFont headingFont;
  headingFont.setBold(true);
  FHeading.setFont(headingFont);
  // A path is shown as it is, never as markup.
  lbDefaultDatabase.setTextFormat(Qt::PlainText);

  // PlaceLabel sizes each label to its text before moving it; lbDefaultDatabase is still empty
  // here and gets its size in ShowDefault.
  PlaceLabel(FHeading, 8, 16);
  PlaceLabel(lbLinkDefaultDbOpen, kLinkLeft, kUpperLinkTop);
  PlaceLabel(lbDefaultDbLabel, 20, 68);
  PlaceLabel(lbDefaultDatabase, 52, 68);
  PlaceLabel(lbOpenDb, kLinkLeft, kLowerLinkTop);

  lbLinkDefaultDbOpen.SetTag(kDefaultDbTag);
  lbOpenDb.SetTag(kOpenDbTag);
  // Each lambda captures its own link, so a click emits that link's tag (0 or 1, set just above)
  // rather than a shared value.
  for (TLinkLabel* link : {&lbLinkDefaultDbOpen, &lbOpenDb}) {
    connect(link, &TLinkLabel::clicked, this, [this, link] { emit LinkClicked(link->Tag()); });
  }
}

void TOpenPanel::ShowDefault(const std::string& defaultPath) {
  const bool offered = IsExistingFile(defaultPath);
  lbLinkDefaultDbOpen.setVisible(offered);
  lbDefaultDbLabel.setVisible(offered);
  lbDefaultDatabase.setVisible(offered);
  // The text is set even when the file is not offered, so DefaultPath returns the last path given
  // in either case.
  lbDefaultDatabase.setText(QFile::decodeName(QByteArray::fromStdString(defaultPath)));
  lbDefaultDatabase.adjustSize();
  lbOpenDb.setText(offered ? QStringLiteral("Open another database...") : QStringLiteral("Open a database..."));
  // With no usable file, for example an empty path, the link reads "Open a database..." and moves
  // up from 96 to 48.
  PlaceLabel(lbOpenDb, kLinkLeft, offered ? kLowerLinkTop : kUpperLinkTop);
}

void TOpenPanel::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  FTopLine.setGeometry(0, 0, width(), 2);
}
