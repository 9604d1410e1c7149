// A read-only view of text lines that it borrows and never copies: it draws only the lines on
// screen, so a million SQL statements show as soon as they exist and cost nothing beyond the
// lines themselves. Lines are selected whole (click, Shift+click, drag, the arrows with Shift,
// Ctrl+A) and copied as text (Ctrl+C, the context menu).
#pragma once

#include <QAbstractScrollArea>
#include <QString>
#include <functional>

#include "platform/Classes.h"

class QMenu;
class QAction;

namespace quarnel {

class TLinesView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit TLinesView(QWidget* AParent = nullptr);

  // The lines shown, borrowed until the next call (nullptr: none).
  void SetLines(const TStrings* ALines);
  const TStrings* Lines() const { return FLines; }
  int LineCount() const { return FLines ? FLines->Count() : 0; }

  // What ends each line on the clipboard.
  void SetLineBreak(const QString& ABreak) { FLineBreak = ABreak; }

  // The current line (-1 without lines) and the selected lines First..Last (First > Last: none).
  int CurrentLine() const { return FCurrent; }
  void SelectedRange(int& First, int& Last) const;
  void SetCurrentLine(int ALine, bool AExtend = false);
  void SelectAll();
  // The selected lines as text, each followed by the line break.
  QString SelectedText() const;
  void CopySelection() const;

  // The first line on screen, and how many lines fit.
  int TopLine() const;
  int VisibleLines() const;
  void ScrollToLine(int ALine);
  // The line at a point of the viewport, or -1.
  int LineAt(int Y) const;
  int LineHeight() const;

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;
  void changeEvent(QEvent* Event) override;

 private:
  const TStrings* FLines = nullptr;
  QString FLineBreak = QStringLiteral("\n");
  int FCurrent = -1;
  int FAnchor = -1;
  int FContentWidth = 0;
  QMenu* FMenu;
  QAction* FCopy;
  QAction* FSelectAll;

  void UpdateScrollBars();
  void MeasureWidest();
};

}  // namespace quarnel
