// Pieces the units of the main window share: design sizes, placing children at their design
// places with anchors, and the kinds of controls the pages are made of.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QObject>
#include <QPlainTextEdit>
#include <QSize>
#include <chrono>
#include <functional>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "ui/QtStrings.h"

namespace quarnel {

// Design sizes: the window's client area and the client area of a page inside its border.
inline constexpr int FormClientWidth = 1154;
inline constexpr int FormClientHeight = 715;
inline constexpr int PageBorder = 8;
inline constexpr int PageClientWidth = 522;
inline constexpr int PageClientHeight = 580;
// Heights of the controls whose height the layout leaves to the control.
inline constexpr int EditHeight = 21;
inline constexpr int CheckHeight = 17;

enum TAnchor : uint8_t { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
inline constexpr uint8_t akLeftTop = akLeft | akTop;

// Keeps the children of one parent at their design places: a child anchored to both opposite
// edges grows with the parent, one anchored to the right or bottom edge only moves with it.
// A child may also follow a splitter: it moves down, or grows, by the splitter's offset.
class TAnchors : public QObject {
 public:
  TAnchors(QWidget* AParent, QSize ADesignSize);

  // Height or width -1: the control's own size hint (a label: its size as it is).
  void Place(QWidget* W, int X, int Y, int Width = -1, int Height = -1, uint8_t Anchors = akLeftTop);
  // W (placed before) moves down by the offset of splitter Index, or grows by it with Grow; a
  // negative Sign shrinks or lifts it instead.
  void Follow(QWidget* W, int Index, bool Grow, int Sign = 1);
  void SetOffset(int Index, int Offset);
  int Offset(int Index) const { return Index < int(FOffsets.size()) ? FOffsets[size_t(Index)] : 0; }
  void ApplyAll();

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  struct TFollow {
    int Index;
    bool Grow;
    int Sign;
  };
  struct TItem {
    QWidget* W;
    QRect R;
    uint8_t Anchors;
    std::vector<TFollow> Follows;
  };
  QWidget* FParent;
  QSize FDesign;
  std::vector<TItem> FItems;
  std::vector<int> FOffsets;

  void Apply(const TItem& I, QSize Size) const;
};

// Cuts a long job of the window thread into slices: the window's messages are due when the job
// begins and whenever a slice of work is over, so that it repaints and Break works meanwhile.
class TSliceClock {
 public:
  // The clock is read at every LookEvery-th step (a power of two), so that short steps do not
  // pay for it.
  explicit TSliceClock(unsigned ALookEvery) : FMask(ALookEvery - 1) {}

  bool Due() {
    if (FStarted && (++FSteps & FMask) != 0) return false;
    if (FStarted && std::chrono::steady_clock::now() - FSliceStart < SliceLength) return false;
    FStarted = true;
    return true;
  }
  void StartSlice() { FSliceStart = std::chrono::steady_clock::now(); }

 private:
  static constexpr std::chrono::milliseconds SliceLength{25};
  const unsigned FMask;
  bool FStarted = false;
  unsigned FSteps = 0;
  std::chrono::steady_clock::time_point FSliceStart;
};

// A check box whose caption wraps within the box's width.
class TWrapCheckBox : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;

 protected:
  void paintEvent(QPaintEvent*) override;
  bool hitButton(const QPoint& Pos) const override { return rect().contains(Pos); }
};

// A bar between two controls that the mouse drags up and down: OnDrag gets the pixels moved
// since the press, OnDragStart comes first.
class TSplitterBar : public QWidget {
 public:
  explicit TSplitterBar(QWidget* AParent);
  std::function<void()> OnDragStart;
  std::function<void(int Delta)> OnDrag;

 protected:
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;

 private:
  int FPressY = 0;
};

// A label as wide as its caption; Alt plus its mnemonic moves the focus to Buddy.
QLabel* NewLabel(QWidget* Parent, const char16_t* Caption, QWidget* Buddy = nullptr);
void FitLabel(QLabel* L);
// The height of a one-line label in which no glyph of the font is cut.
int LabelHeight(const QFontMetrics& M);
// A memo that neither wraps nor takes the Tab key; read-only ones scroll with Ctrl+Home/End.
QPlainTextEdit* NewMemo(QWidget* Parent);
QComboBox* NewDropDownList(QWidget* Parent, std::initializer_list<const char16_t*> Items);
// A panel: a plain container without a bevel.
QWidget* NewPanel(QWidget* Parent);

// A caption without its mnemonic marks ("&Save" is "Save", "&&" is "&").
QString PlainCaption(const QString& ACaption);

}  // namespace quarnel
