// The window's rotate lines name the ready lists as quarnel-cli's do: both run one Generate command.
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>

#include "MainFormTestSupport.h"

using namespace quarnel;
using quarnel::test::TMainFormTest;
using TMainFormReadyList = TMainFormTest;

// Checks that a rotate line can draw its values from a ready list. The test reads the entries of
// languages.tsv itself, runs five rows in the window and looks up each table value among them.
TEST_F(TMainFormReadyList, ARotateLineTakesAReadyList) {
  QFile List(QStringLiteral(QUARNEL_READY_LISTS_DIR "/languages.tsv"));
  ASSERT_TRUE(List.open(QIODevice::ReadOnly));
  QStringList Entries = QString::fromUtf8(List.readAll()).split('\n');
  // A line feed at the end leaves an empty string after the split; kept in the set, it would let
  // an empty cell pass below.
  Entries.removeAll(QString());
  const QSet<QString> Languages(Entries.begin(), Entries.end());

  TQuarnelMainForm& F = NewForm();
  F.RotateMemo->setPlainText("%LANG%=<languages>");
  F.RegExpMemo->setPlainText("Language=%LANG%");
  F.RowsEdit->setText("5");
  F.GenerateButton->click();
  EXPECT_EQ(F.LastOutcome(), goCompleted);
  ASSERT_EQ(F.ResultView->ItemCount(), 5);
  for (int Row = 0; Row < 5; ++Row) {
    const TListItem& Item = F.ResultView->FetchItem(Row);
    ASSERT_EQ(Item.SubItems.size(), 1u);
    EXPECT_TRUE(Languages.contains(QStr(Item.SubItems[0]))) << QStr(Item.SubItems[0]).toStdString();
  }
}
