/*
 * Lays out child widgets from design coordinates and builds the labels, memos, lists and panels
 * the pages are made of. TAnchors keeps a record for each placed child: Place adds it and applies
 * it at once, Follow ties it to a splitter's offset, and a resize of the parent or a call of
 * SetOffset applies all records again. Each pass starts from the stored design rectangle, not from
 * the widget's present geometry, so repeated resizes do not drift. Label sizes come from font
 * metrics, so a label is fitted before it is placed.
 */
#include "ui/MainFormParts.h"

#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <algorithm>

namespace quarnel {

// ---- TAnchors ----

TAnchors::TAnchors(QWidget* AParent, QSize ADesignSize) : QObject(AParent), FParent(AParent), FDesign(ADesignSize) {
  AParent->installEventFilter(this);
}

void TAnchors::Place(QWidget* W, int X, int Y, int Width, int Height, uint8_t Anchors) {
  // Labels come sized to their captions.
  const bool Sized = qobject_cast<QLabel*>(W) != nullptr;
  // A default size is settled here once and stored: a caption, font or size hint that changes
  // later does not alter the design rectangle.
  if (Width < 0) Width = Sized ? W->width() : W->sizeHint().width();
  if (Height < 0) Height = Sized ? W->height() : W->sizeHint().height();
  FItems.push_back({W, QRect(X, Y, Width, Height), Anchors, {}});
  Apply(FItems.back(), FParent->size());
}

// Matches by pointer, so a widget that was not placed before is passed over. Index counts from 0;
// Offset answers 0 for an index past the end, which lets Apply run before FOffsets grows below.
void TAnchors::Follow(QWidget* W, int Index, bool Grow, int Sign) {
  for (TItem& I : FItems)
    if (I.W == W) {
      I.Follows.push_back({Index, Grow, Sign});
      Apply(I, FParent->size());
    }
  if (Index >= int(FOffsets.size())) FOffsets.resize(size_t(Index) + 1, 0);
}

// Offset replaces the earlier one instead of adding to it.
void TAnchors::SetOffset(int Index, int Offset) {
  if (Index >= int(FOffsets.size())) FOffsets.resize(size_t(Index) + 1, 0);
  FOffsets[size_t(Index)] = Offset;
  ApplyAll();
}

void TAnchors::ApplyAll() {
  for (const TItem& I : FItems) Apply(I, FParent->size());
}

bool TAnchors::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FParent && Event->type() == QEvent::Resize) ApplyAll();
  return false;
}

void TAnchors::Apply(const TItem& I, QSize Size) const {
  // With a design width of 522 and a parent 622 wide, DX is 100: a child at 366 with akRight alone
  // moves to 466, one 290 wide with both edges becomes 390 wide.
  const int DX = Size.width() - FDesign.width();
  const int DY = Size.height() - FDesign.height();
  QRect R = I.R;
  if (I.Anchors & akRight) {
    if (I.Anchors & akLeft)
      R.setWidth(std::max(R.width() + DX, 0));
    else
      R.moveLeft(R.left() + DX);
  }
  if (I.Anchors & akBottom) {
    if (I.Anchors & akTop)
      R.setHeight(std::max(R.height() + DY, 0));
    else
      R.moveTop(R.top() + DY);
  }
  for (const TFollow& F : I.Follows) {
    const int D = Offset(F.Index) * F.Sign;
    if (F.Grow)
      R.setHeight(std::max(R.height() + D, 0));
    else
      R.moveTop(R.top() + D);
  }
  I.W->setGeometry(R);
}

// ---- controls ----

void TWrapCheckBox::paintEvent(QPaintEvent*) {
  QStylePainter P(this);
  QStyleOptionButton Opt;
  initStyleOption(&Opt);
  const QString Text = Opt.text;
  // With the text cleared the style draws only the box; the caption follows separately, wrapped up
  // to the widget's right edge.
  Opt.text.clear();
  P.drawControl(QStyle::CE_CheckBox, Opt);
  Opt.text = Text;
  QRect R = style()->subElementRect(QStyle::SE_CheckBoxContents, &Opt, this);
  R.setRight(rect().right());
  P.drawText(R, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap | Qt::TextShowMnemonic, Text);
}

TSplitterBar::TSplitterBar(QWidget* AParent) : QWidget(AParent) { setCursor(Qt::SplitVCursor); }

void TSplitterBar::mousePressEvent(QMouseEvent* Event) {
  // Global coordinates, because the bar itself may move during the drag and would shift local
  // ones.
  FPressY = int(Event->globalPosition().y());
  if (OnDragStart) OnDragStart();
}

void TSplitterBar::mouseMoveEvent(QMouseEvent* Event) {
  if ((Event->buttons() & Qt::LeftButton) && OnDrag) OnDrag(int(Event->globalPosition().y()) - FPressY);
}

QString PlainCaption(const QString& ACaption) {
  QString S;
  for (qsizetype I = 0; I < ACaption.size(); ++I) {
    // The character behind a mark is copied whatever it is; a lone mark at the end has nothing
    // behind it and stays.
    if (ACaption[I] == u'&' && I + 1 < ACaption.size()) ++I;
    S += ACaption[I];
  }
  return S;
}

int LabelHeight(const QFontMetrics& M) {
  // Glyphs that reach past the font's line (an underscore at small sizes) are cut by a label just
  // as high as the line: it gets that much more above and below, as a centred line splits it.
  static const QString Probe = QStringLiteral("\u00C5\u00C9\u00D6gjpqy_|()[]{}");
  const QRect Ink = M.tightBoundingRect(Probe);
  // QRect's bottom is the last row inside, hence the + 1. With a descent of 3 and ink down to row
  // 4, Below is 2; if Above is 0, a line of 14 gives a label of 18.
  const int Below = std::max(0, Ink.bottom() + 1 - M.descent());
  const int Above = std::max(0, -Ink.top() - M.ascent());
  return M.height() + 2 * std::max(Below, Above);
}

namespace {

// Pixels that glyphs reach beyond their advance on the left and the right ("T" at the start, a
// digit at the end of a right-aligned count).
QMargins Overhangs(const QFontMetrics& M) {
  static const QString Probe = QStringLiteral("AJTVWYfjy0123456789");
  int Left = 0, Right = 0;
  for (const QChar C : Probe) {
    const QRect Ink = M.tightBoundingRect(QString(C));
    Left = std::max(Left, -Ink.left());
    Right = std::max(Right, Ink.right() + 1 - M.horizontalAdvance(C));
  }
  return QMargins(Left, 0, Right, 0);
}

}  // namespace

void FitLabel(QLabel* L) {
  const QFontMetrics M(L->font());
  const QString Text = L->buddy() ? PlainCaption(L->text()) : L->text();
  // The label keeps room for the overhangs, whatever text it is given later.
  const QMargins Room = Overhangs(M);
  L->setContentsMargins(Room);
  L->resize(M.horizontalAdvance(Text) + 1 + Room.left() + Room.right(), LabelHeight(M));
}

QLabel* NewLabel(QWidget* Parent, const char16_t* Caption, QWidget* Buddy) {
  auto* L = new QLabel(QStr(Caption), Parent);
  // Before FitLabel, which drops the mnemonic marks from the measured text only when there is a
  // buddy.
  if (Buddy) L->setBuddy(Buddy);
  FitLabel(L);
  return L;
}

namespace {

// A read-only memo has no cursor to move, so Ctrl+Home and Ctrl+End scroll to its start and end,
// as Home and End do.
class TMemo : public QPlainTextEdit {
 public:
  using QPlainTextEdit::QPlainTextEdit;

 protected:
  void keyPressEvent(QKeyEvent* Event) override {
    const bool ToStart = Event->key() == Qt::Key_Home, ToEnd = Event->key() == Qt::Key_End;
    // Masking KeypadModifier lets the keypad's Home and End count too, while Ctrl+Shift+Home still
    // goes to the base class.
    if (isReadOnly() && (ToStart || ToEnd) && (Event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
      verticalScrollBar()->triggerAction(ToStart ? QAbstractSlider::SliderToMinimum : QAbstractSlider::SliderToMaximum);
      if (ToStart) horizontalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
      Event->accept();
      return;
    }
    QPlainTextEdit::keyPressEvent(Event);
  }
};

}  // namespace

QPlainTextEdit* NewMemo(QWidget* Parent) {
  auto* M = new TMemo(Parent);
  M->setLineWrapMode(QPlainTextEdit::NoWrap);
  M->setWordWrapMode(QTextOption::NoWrap);
  M->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  M->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  M->setTabChangesFocus(true);
  return M;
}

QComboBox* NewDropDownList(QWidget* Parent, std::initializer_list<const char16_t*> Items) {
  auto* C = new QComboBox(Parent);
  // The pages compare the current index with enum values, so the order of Items matters.
  for (const char16_t* Item : Items) C->addItem(QStr(Item));
  C->setCurrentIndex(0);
  return C;
}

QWidget* NewPanel(QWidget* Parent) {
  auto* P = new QWidget(Parent);
  P->setAutoFillBackground(false);
  return P;
}

}  // namespace quarnel
