/*
 * Draws a borrowed list of text in rows of equal height and lets the user select and copy whole
 * lines. The vertical scroll bar counts lines, so its value is the first line drawn, while the
 * horizontal one counts pixels. The selection runs between an anchor and the current line; arrow
 * keys, clicks and drags go through SetCurrentLine, which moves the current line, scrolls to it
 * and repaints. When the list's line count changes, SetLines has to be called again to reset the
 * positions and ranges.
 */
#include "ui/LinesViewUnit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "ui/QtStrings.h"

namespace quarnel {

namespace {

constexpr int Margin = 3;

}  // namespace

TLinesView::TLinesView(QWidget* AParent) : QAbstractScrollArea(AParent) {
  setFocusPolicy(Qt::StrongFocus);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  viewport()->setCursor(Qt::IBeamCursor);
  FMenu = new QMenu(this);
  FCopy = FMenu->addAction(QStringLiteral("&Copy"));
  FCopy->setShortcut(QKeySequence::Copy);
  FSelectAll = FMenu->addAction(QStringLiteral("Select &All"));
  FSelectAll->setShortcut(QKeySequence::SelectAll);
  connect(FCopy, &QAction::triggered, this, [this] { CopySelection(); });
  connect(FSelectAll, &QAction::triggered, this, [this] { SelectAll(); });
}

// With a null or empty list the current line is -1, which SelectedRange turns into an empty
// selection. MeasureWidest has to run before UpdateScrollBars, which takes the horizontal range
// from FContentWidth.
void TLinesView::SetLines(const TStrings* ALines) {
  FLines = ALines;
  FCurrent = FAnchor = LineCount() > 0 ? 0 : -1;
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
  MeasureWidest();
  UpdateScrollBars();
  viewport()->update();
}

void TLinesView::MeasureWidest() {
  // The line with the most characters is about the widest; a wider one met while painting
  // widens the range then.
  FContentWidth = 0;
  const int N = LineCount();
  size_t Longest = 0;
  int At = -1;
  // Comparing lengths shapes no text, so just one line is measured with the font. Of equally long
  // lines the first wins; if all are empty, At stays -1 and the width 0.
  for (int I = 0; I < N; ++I)
    if ((*FLines)[I].size() > Longest) {
      Longest = (*FLines)[I].size();
      At = I;
    }
  if (At >= 0) FContentWidth = fontMetrics().horizontalAdvance(ShownText((*FLines)[At])) + 2 * Margin;
}

int TLinesView::LineHeight() const { return fontMetrics().height() + 2; }

int TLinesView::VisibleLines() const { return std::max(1, viewport()->height() / LineHeight()); }

int TLinesView::TopLine() const { return verticalScrollBar()->value(); }

// Has to run after a change of the line count, the font, the content width or the viewport's size.
// With 100 lines and 10 visible the range is 0 to 90, so the last page ends at the last line.
void TLinesView::UpdateScrollBars() {
  const int Visible = VisibleLines();
  verticalScrollBar()->setRange(0, std::max(0, LineCount() - Visible));
  verticalScrollBar()->setPageStep(Visible);
  verticalScrollBar()->setSingleStep(1);
  horizontalScrollBar()->setRange(0, std::max(0, FContentWidth - viewport()->width()));
  horizontalScrollBar()->setPageStep(viewport()->width());
  horizontalScrollBar()->setSingleStep(fontMetrics().averageCharWidth() * 4);
}

int TLinesView::LineAt(int Y) const {
  if (Y < 0) return -1;
  const int Line = TopLine() + Y / LineHeight();
  return Line < LineCount() ? Line : -1;
}

void TLinesView::ScrollToLine(int ALine) {
  const int Top = TopLine(), Visible = VisibleLines();
  if (ALine < Top)
    verticalScrollBar()->setValue(ALine);
  else if (ALine >= Top + Visible)
    verticalScrollBar()->setValue(ALine - Visible + 1);
}

void TLinesView::SelectedRange(int& First, int& Last) const {
  if (FCurrent < 0) {
    First = 0;
    Last = -1;
    return;
  }
  First = std::min(FAnchor, FCurrent);
  Last = std::max(FAnchor, FCurrent);
}

// ALine may lie outside the list, such as FCurrent - 1 on the first line; it is clamped. Without
// AExtend the anchor follows and one line is selected; with it the anchor stays, so the selection
// can shrink, grow or turn around it.
void TLinesView::SetCurrentLine(int ALine, bool AExtend) {
  const int N = LineCount();
  if (N == 0) return;
  FCurrent = std::clamp(ALine, 0, N - 1);
  if (!AExtend) FAnchor = FCurrent;
  ScrollToLine(FCurrent);
  viewport()->update();
}

void TLinesView::SelectAll() {
  const int N = LineCount();
  if (N == 0) return;
  FAnchor = 0;
  FCurrent = N - 1;
  viewport()->update();
}

QString TLinesView::SelectedText() const {
  int First, Last;
  SelectedRange(First, Last);
  if (First > Last) return QString();
  // Sums the sizes first so the text is allocated once. The lines go in as stored, not as
  // ShownText gives them for drawing; the cast relies on QChar being one 16-bit code unit.
  qsizetype Size = 0;
  for (int I = First; I <= Last; ++I) Size += qsizetype((*FLines)[I].size()) + FLineBreak.size();
  QString Text;
  Text.reserve(Size);
  for (int I = First; I <= Last; ++I) {
    const UnicodeString& L = (*FLines)[I];
    Text.append(reinterpret_cast<const QChar*>(L.data()), qsizetype(L.size()));
    Text.append(FLineBreak);
  }
  return Text;
}

void TLinesView::CopySelection() const { QGuiApplication::clipboard()->setText(SelectedText()); }

void TLinesView::paintEvent(QPaintEvent*) {
  QPainter P(viewport());
  const int H = LineHeight();
  const int Ascent = fontMetrics().ascent();
  const int X = Margin - horizontalScrollBar()->value();
  const int W = viewport()->width();
  int First, Last;
  SelectedRange(First, Last);
  const int Top = TopLine(), N = LineCount();
  int Widest = FContentWidth;
  // A bottom row that is partly cut off is drawn too, though VisibleLines does not count it.
  for (int Row = 0, Line = Top; Row * H < viewport()->height() && Line < N; ++Row, ++Line) {
    const int Y = Row * H;
    const bool Selected = Line >= First && Line <= Last;
    if (Selected) P.fillRect(0, Y, W, H, palette().brush(hasFocus() ? QPalette::Active : QPalette::Inactive,
                                                         QPalette::Highlight));
    P.setPen(palette().color(Selected ? QPalette::HighlightedText : QPalette::Text));
    const QString Text = ShownText((*FLines)[Line]);
    P.drawText(X, Y + 1 + Ascent, Text);
    Widest = std::max(Widest, fontMetrics().horizontalAdvance(Text) + 2 * Margin);
    if (Line == FCurrent && hasFocus()) {
      P.setPen(QPen(palette().color(QPalette::Text), 1, Qt::DotLine));
      P.drawRect(0, Y, W - 1, H - 1);
    }
  }
  if (Widest > FContentWidth) {
    FContentWidth = Widest;
    UpdateScrollBars();
  }
}

void TLinesView::resizeEvent(QResizeEvent* Event) {
  QAbstractScrollArea::resizeEvent(Event);
  UpdateScrollBars();
}

void TLinesView::changeEvent(QEvent* Event) {
  QAbstractScrollArea::changeEvent(Event);
  if (Event->type() == QEvent::FontChange) {
    MeasureWidest();
    UpdateScrollBars();
  }
}

void TLinesView::keyPressEvent(QKeyEvent* Event) {
  if (Event->matches(QKeySequence::Copy)) {
    CopySelection();
    return;
  }
  if (Event->matches(QKeySequence::SelectAll)) {
    SelectAll();
    return;
  }
  const bool Shift = Event->modifiers() & Qt::ShiftModifier;
  const int Page = VisibleLines();
  switch (Event->key()) {
    case Qt::Key_Up: SetCurrentLine(FCurrent - 1, Shift); break;
    case Qt::Key_Down: SetCurrentLine(FCurrent + 1, Shift); break;
    case Qt::Key_PageUp: SetCurrentLine(FCurrent - Page, Shift); break;
    case Qt::Key_PageDown: SetCurrentLine(FCurrent + Page, Shift); break;
    // With or without Ctrl, as in the lists: the first and the last line.
    case Qt::Key_Home:
      SetCurrentLine(0, Shift);
      horizontalScrollBar()->setValue(0);
      break;
    case Qt::Key_End: SetCurrentLine(LineCount() - 1, Shift); break;
    case Qt::Key_Left: horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
    case Qt::Key_Right: horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
    default: QAbstractScrollArea::keyPressEvent(Event); return;
  }
  Event->accept();
}

void TLinesView::mousePressEvent(QMouseEvent* Event) {
  setFocus(Qt::MouseFocusReason);
  const int Line = LineAt(Event->position().toPoint().y());
  if (Line < 0) return;
  int First, Last;
  SelectedRange(First, Last);
  // A right click inside the selection keeps it for the context menu.
  if (Event->button() == Qt::RightButton && Line >= First && Line <= Last) return;
  SetCurrentLine(Line, Event->button() == Qt::LeftButton && (Event->modifiers() & Qt::ShiftModifier));
}

void TLinesView::mouseMoveEvent(QMouseEvent* Event) {
  if (!(Event->buttons() & Qt::LeftButton) || LineCount() == 0) return;
  const int Y = Event->position().toPoint().y();
  const int Line = Y < 0 ? TopLine() - 1 : std::min(TopLine() + Y / LineHeight(), LineCount() - 1);
  SetCurrentLine(Line, true);
}

void TLinesView::contextMenuEvent(QContextMenuEvent* Event) {
  FCopy->setEnabled(LineCount() > 0);
  FSelectAll->setEnabled(LineCount() > 0);
  FMenu->popup(Event->globalPos());
}

}  // namespace quarnel
