// The platform's abstract controls and message loop over Qt Widgets, so that the progress
// tracker and the wait event run unchanged under the window. The controls borrow the widgets
// (the window owns them); a widget that is destroyed first leaves its control inert.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>

#include "platform/Controls.h"
#include "ui/QtStrings.h"

namespace quarnel {

// ---- controls ----

// A control over a borrowed widget. Visible and Enabled are the widget's own flags, not
// whether its window shows; a widget already destroyed is neither, and ignores the setters.
template <typename TBase, typename TWidget>
class TQtControl : public TBase {
 public:
  explicit TQtControl(TWidget* AWidget) : FWidget(AWidget) {}
  TWidget* Widget() const { return FWidget; }

  bool Visible() const override { return FWidget && !FWidget->isHidden(); }
  void SetVisible(bool Value) override {
    if (FWidget) FWidget->setVisible(Value);
  }
  bool Enabled() const override { return FWidget && !FWidget->testAttribute(Qt::WA_ForceDisabled); }
  void SetEnabled(bool Value) override {
    if (FWidget) FWidget->setEnabled(Value);
  }

 protected:
  QPointer<TWidget> FWidget;
};

// A label or a button: the caption is the widget's text.
template <typename TBase, typename TWidget>
class TQtCaptionControl : public TQtControl<TBase, TWidget> {
 public:
  using TQtControl<TBase, TWidget>::TQtControl;

  UnicodeString Caption() const override { return this->FWidget ? UStr(this->FWidget->text()) : UnicodeString(); }
  void SetCaption(const UnicodeString& Value) override {
    if (this->FWidget) this->FWidget->setText(QStr(Value));
  }
};

class TQtLabel : public TQtCaptionControl<TLabelControl, QLabel> {
 public:
  using TQtCaptionControl::TQtCaptionControl;
  QLabel* Label() const { return Widget(); }
};

// A click of the widget (by the user or by QAbstractButton::click) runs Click(), and so OnClick.
class TQtButton : public TQtCaptionControl<TButtonControl, QAbstractButton> {
 public:
  explicit TQtButton(QAbstractButton* AButton);
  ~TQtButton() override;
  QAbstractButton* Button() const { return Widget(); }

 private:
  QMetaObject::Connection FConnection;
};

// Qt's bar counts in int: the 64-bit range is shown on a fixed scale of 10000 steps, a
// position outside Min..Max as the nearest end.
class TQtProgressBar : public TQtControl<TProgressBarControl, QProgressBar> {
 public:
  explicit TQtProgressBar(QProgressBar* ABar);
  QProgressBar* Bar() const { return Widget(); }

  int64_t Min() const override { return FMin; }
  void SetMin(int64_t Value) override;
  int64_t Max() const override { return FMax; }
  void SetMax(int64_t Value) override;
  int64_t Position() const override { return FPosition; }
  void SetPosition(int64_t Value) override;

  static constexpr int Scale = 10000;

 private:
  int64_t FMin = 0, FMax = 100, FPosition = 0;
  void Show();
};

// A QTimer of the thread that creates it. Interval 0 never ticks (a zero QTimer would fire on
// every pass of the loop).
class TQtTimer : public TTimerControl {
 public:
  TQtTimer();
  uint32_t Interval() const override { return FInterval; }
  void SetInterval(uint32_t Value) override;
  bool Enabled() const override { return FEnabled; }
  void SetEnabled(bool Value) override;

 private:
  QTimer FTimer;
  uint32_t FInterval = 1000;
  bool FEnabled = false;
  void Restart();
};

// ---- the message loop ----

// The application's loop over Qt's event loop. Create it on the window thread after the
// QApplication, and name it: `TQtMessageLoop Loop; SetApplication(&Loop);` (and
// SetApplication(nullptr) before it goes).
//   - Post queues a call on the window thread (a queued invocation, any thread may post).
//   - ProcessMessages is QCoreApplication::processEvents.
//   - WaitForEventOrMessage sleeps in Qt's dispatcher (processEvents with WaitForMoreEvents)
//     until an event arrives, the slice's timer fires, or the TEvent is set (its setter
//     wakes the dispatcher); the events that arrived are dispatched there and mwMessage is
//     answered, as the loop's contract allows. No polling.
class TQtMessageLoop : public TMessageLoop {
 public:
  TQtMessageLoop();
  ~TQtMessageLoop() override;

  void Post(std::function<void()> AMessage) override;
  void ProcessMessages() override;
  bool ProcessOneMessage() override;
  TMsgWaitOutcome WaitForEventOrMessage(TEvent& AEvent, uint32_t SliceMs) override;
  std::unique_ptr<TTimerControl> CreateTimer() override;
  // Closes the main window named by SetMainWindow; without one, quits the application.
  void CloseMainWindow() override;

  void SetMainWindow(QWidget* AWindow) { FMainWindow = AWindow; }
  QWidget* MainWindow() const { return FMainWindow; }

 private:
  QObject FReceiver;  // lives on the window thread; posted calls run in its context
  QPointer<QWidget> FMainWindow;
};

// ---- a label that can be clicked, like a link ----

class TClickLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TClickLabel(QWidget* AParent = nullptr);
  // Blue, underlined, with the hand cursor.
  void SetLinkStyle(bool AValue);

 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* Event) override;
};

}  // namespace quarnel
