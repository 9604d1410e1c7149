// What a desktop program owes its user: a settings folder that does not exist is made (or the
// window says why not and keeps what is typed), a question that destroys something defaults to
// No, the focus stays on Generate, buttons that need xdg-open say so when it is missing, and the
// window can be made narrower than its design.
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QUrl>

#include "MainFormTestSupport.h"
#include "progress/uProgress.h"
#include "ui/MainFormParts.h"

using namespace quarnel;
using quarnel::test::TLaunchRecorder;
using quarnel::test::TMainFormTest;
using quarnel::test::WithModalDialog;

namespace {

using TMainFormManners = TMainFormTest;

}  // namespace

TEST_F(TMainFormManners, ASettingsFolderThatDoesNotExistIsMade) {
  const QString Folder = TempPath("new/settings");
  ScanAppSettingsArguments({u"-settingsdir", UStr(Folder)});
  TQuarnelMainForm& F = NewForm();
  EXPECT_TRUE(FBoxes.Calls.empty());
  EXPECT_TRUE(QFileInfo(Folder).isDir());
  F.RowsEdit->setText("3");
  F.GenerateButton->click();
  EXPECT_EQ(F.LastOutcome(), goCompleted);
  EXPECT_TRUE(QFileInfo::exists(Folder + "/quarnel.ini"));
}

// A folder that cannot be made is said at once; closing asks before it loses what was typed, and
// No keeps the window.
TEST_F(TMainFormManners, ASettingsFolderThatCannotBeMadeIsSaidAndCloseAsksFirst) {
  QFile Blocker(TempPath("file"));
  ASSERT_TRUE(Blocker.open(QIODevice::WriteOnly));
  Blocker.close();
  ScanAppSettingsArguments({u"-settingsdir", UStr(TempPath("file/settings"))});
  TQuarnelMainForm& F = NewForm();
  ASSERT_EQ(FBoxes.Calls.size(), 1u);
  EXPECT_EQ(FBoxes.Calls[0].Kind, mkWarning);
  EXPECT_TRUE(QStr(FBoxes.Calls[0].Text).startsWith("The settings folder \"" + TempPath("file/settings") + "\" cannot be made: "))
      << QStr(FBoxes.Calls[0].Text).toStdString();

  F.RegExpMemo->setPlainText("Typed=[a-z]{4}");
  FBoxes.Calls.clear();
  FBoxes.Answer = false;
  EXPECT_FALSE(F.close());
  EXPECT_TRUE(F.isVisible());
  ASSERT_EQ(FBoxes.Calls.size(), 1u);
  EXPECT_EQ(FBoxes.Calls[0].Kind, mkConfirm);
  EXPECT_TRUE(QStr(FBoxes.Calls[0].Text).contains("lose what was typed"));
  EXPECT_EQ(F.RegExpMemo->toPlainText(), "Typed=[a-z]{4}");

  FBoxes.Answer = true;
  EXPECT_TRUE(F.close());
  FBoxes.Calls.clear();
  DestroyForm();
  EXPECT_TRUE(FBoxes.Calls.empty());  // nothing more asked or said
}

// Return in a question answers No; the Delete of a stored set asks one.
TEST_F(TMainFormManners, AQuestionDefaultsToNo) {
  const TMessageBoxHandler Answerer = SetMessageBoxHandler(nullptr);
  bool Answer = true;
  QString Default;
  WithModalDialog(
      [&](QDialog& D) {
        auto* Box = qobject_cast<QMessageBox*>(&D);
        ASSERT_NE(Box, nullptr);
        Default = Box->defaultButton() ? Box->defaultButton()->text() : QString();
        QTest::keyClick(&D, Qt::Key_Return);
      },
      [&] { Answer = ShowMessageBox(nullptr, mkConfirm, u"Delete Settings", u"Delete the stored columns \"x\"?"); });
  SetMessageBoxHandler(Answerer);
  EXPECT_FALSE(Answer);
  EXPECT_EQ(PlainCaption(Default), "No");
}

TEST_F(TMainFormManners, TheFocusStaysOnGenerate) {
  TQuarnelMainForm& F = NewForm();
  F.activateWindow();
  F.RowsEdit->setText("200000");
  F.SeedEdit->setText("42");
  F.GenerateButton->setFocus();
  QWidget* FocusDuringRun = F.GenerateButton;
  WhenDuringRun([&] { return F.Generate().Progress().Position() > 0; },
                [&] { FocusDuringRun = QApplication::focusWidget(); });
  QTest::mouseClick(F.GenerateButton, Qt::LeftButton);
  EXPECT_EQ(F.LastOutcome(), goCompleted);
  EXPECT_NE(FocusDuringRun, F.SeedEdit);
  EXPECT_EQ(QApplication::focusWidget(), F.GenerateButton);
  QTest::keyClick(F.GenerateButton, Qt::Key_7);  // a key after the run changes nothing typed
  EXPECT_EQ(F.SeedEdit->text(), "42");

  // A run started from elsewhere leaves the focus where it was.
  F.RowsEdit->setFocus();
  QTest::keyClick(F.RowsEdit, Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), F.RowsEdit);
}

// The maker's page, the README and the file manager's fallback need xdg-open: without it the
// window says so and names what it could not open.
TEST_F(TMainFormManners, ButtonsThatNeedXdgOpenSaySoWhenItIsMissing) {
  TQuarnelMainForm& F = NewForm();
  TLaunchRecorder Launch(false);  // no file manager on the session bus either
  Launch.Starts = false;
  QTest::mouseClick(F.LinkLabel, Qt::LeftButton);
  F.OutputFileEdit->setText(TempPath("out.csv"));
  F.Button1->click();
  ASSERT_EQ(FBoxes.Calls.size(), 2u);
  EXPECT_EQ(QStr(FBoxes.Calls[0].Text),
            "\"" + QStr(SMakerUrl) + "\" cannot be opened: that needs xdg-open (the xdg-utils package), which is not "
                                     "installed.");
  EXPECT_TRUE(QStr(FBoxes.Calls[1].Text).startsWith("\"" + QFileInfo(TempPath("out.csv")).absolutePath() + "\""));
  EXPECT_EQ(Launch.Launches.size(), 2u);

  // With xdg-open there, nothing is said.
  Launch.Starts = true;
  QTest::mouseClick(F.LinkLabel, Qt::LeftButton);
  EXPECT_EQ(FBoxes.Calls.size(), 2u);
}

// A window narrower or lower than the design scrolls over it: nothing shrinks or overlaps.
TEST_F(TMainFormManners, TheWindowCanBeMadeNarrowerAndScrolls) {
  TQuarnelMainForm& F = NewForm();
  EXPECT_LE(F.minimumWidth(), 640);
  const QRect Pages = F.PageControl1->geometry();
  F.resize(640, 480);
  QApplication::processEvents();
  EXPECT_EQ(F.width(), 640);
  EXPECT_EQ(F.Client()->width(), 1154);
  EXPECT_EQ(F.PageControl1->geometry().width(), Pages.width());
  EXPECT_TRUE(F.ClientScroll->horizontalScrollBar()->isVisible());
  EXPECT_TRUE(F.ClientScroll->verticalScrollBar()->isVisible());
  // The far side can be scrolled to.
  F.ClientScroll->ensureWidgetVisible(F.CloseButton);
  QApplication::processEvents();
  EXPECT_GT(F.ClientScroll->horizontalScrollBar()->value(), 0);
  F.resize(1254, 815);
  QApplication::processEvents();
  EXPECT_FALSE(F.ClientScroll->horizontalScrollBar()->isVisible());
  EXPECT_EQ(F.PageControl1->geometry().width(), Pages.width() + 100);
}
