/*
 * Turns Qt signals and the thread's event dispatcher into calls on the platform's control, timer
 * and loop interfaces. The progress bar and timer setters store the value first and then pass
 * through one private routine, Show or Restart, which derives the Qt state from all the stored
 * fields. Waiting combines a wake subscription, an optional slice timer and a single dispatcher
 * pass, so the caller loops when it needs a longer wait.
 */
#include "ui/QtControls.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QThread>
#include <algorithm>
#include <cerrno>


namespace quarnel {

// ---- TQtButton ----

TQtButton::TQtButton(QAbstractButton* AButton) : TQtCaptionControl(AButton) {
  if (FWidget) FConnection = QObject::connect(FWidget, &QAbstractButton::clicked, [this] { Click(); });
}
// The connected lambda holds a bare this and the widget is only borrowed, so a button outliving
// its control would otherwise call into a destroyed object.
TQtButton::~TQtButton() { QObject::disconnect(FConnection); }

// ---- TQtProgressBar ----

TQtProgressBar::TQtProgressBar(QProgressBar* ABar) : TQtControl(ABar) {
  if (FWidget) FWidget->setRange(0, Scale);
  Show();
}
void TQtProgressBar::SetMin(int64_t Value) {
  FMin = Value;
  Show();
}
void TQtProgressBar::SetMax(int64_t Value) {
  FMax = Value;
  Show();
}
void TQtProgressBar::SetPosition(int64_t Value) {
  FPosition = Value;
  Show();
}

// With Min 0, Max 200 and Position 50 the step is 50 * 10000 / 200 = 2500. An empty or inverted
// range shows 0, which also keeps the division from a zero span.
void TQtProgressBar::Show() {
  if (!FWidget) return;
  int Step = 0;
  if (FMax > FMin) {
    // In long double: the span of two 64-bit values does not fit a 64-bit integer.
    const long double Part = static_cast<long double>(FPosition) - static_cast<long double>(FMin);
    const long double Whole = static_cast<long double>(FMax) - static_cast<long double>(FMin);
    Step = static_cast<int>(std::clamp<long double>(Part * Scale / Whole, 0, Scale));
  }
  if (FWidget->maximum() != Scale || FWidget->minimum() != 0) FWidget->setRange(0, Scale);
  FWidget->setValue(Step);
}

// ---- TQtTimer ----

TQtTimer::TQtTimer() {
  FTimer.setInterval(static_cast<int>(FInterval));
  QObject::connect(&FTimer, &QTimer::timeout, [this] { Tick(); });
}

void TQtTimer::SetInterval(uint32_t Value) {
  FInterval = Value;
  Restart();
}

void TQtTimer::SetEnabled(bool Value) {
  FEnabled = Value;
  Restart();
}

// Stopping first means that a change of interval or state starts a full new period. Intervals
// beyond INT32_MAX are capped, since QTimer takes an int.
void TQtTimer::Restart() {
  FTimer.stop();
  if (!FEnabled || FInterval == 0) return;
  FTimer.start(static_cast<int>(std::min<uint32_t>(FInterval, INT32_MAX)));
}

// ---- TQtMessageLoop ----

TQtMessageLoop::TQtMessageLoop() = default;
TQtMessageLoop::~TQtMessageLoop() = default;

// Queued even when posted from the window thread itself, so the message runs in a later pass of
// the loop and not inside Post.
void TQtMessageLoop::Post(std::function<void()> AMessage) {
  QMetaObject::invokeMethod(&FReceiver, std::move(AMessage), Qt::QueuedConnection);
}

void TQtMessageLoop::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

bool TQtMessageLoop::ProcessOneMessage() {
  QAbstractEventDispatcher* D = QThread::currentThread()->eventDispatcher();
  return D && D->processEvents(QEventLoop::AllEvents);
}

TMsgWaitOutcome TQtMessageLoop::WaitForEventOrMessage(TEvent& AEvent, uint32_t SliceMs) {
  QAbstractEventDispatcher* D = QThread::currentThread()->eventDispatcher();
  if (!D) {
    errno = ENOSYS;
    return mwFailed;
  }
  // Subscribe before looking, so that a set between the look and the sleep still wakes it.
  TEventWakeSubscription Wake(AEvent, [D] { D->wakeUp(); });
  // An event already set is answered at once, before any message is dispatched.
  if (AEvent.TryAcquire()) return mwEvent;
  bool SliceEnded = false;
  QTimer Slice;
  if (SliceMs != INFINITE) {
    Slice.setSingleShot(true);
    Slice.setTimerType(Qt::PreciseTimer);
    QObject::connect(&Slice, &QTimer::timeout, [&SliceEnded] { SliceEnded = true; });
    Slice.start(static_cast<int>(std::min<uint32_t>(SliceMs, INT32_MAX)));
  }
  // Sleeps until something arrives, then dispatches what arrived.
  D->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  // The event is looked at before the slice, so it wins when both came in the same pass. A wake
  // for any other reason answers mwMessage, even with time left in the slice.
  if (AEvent.TryAcquire()) return mwEvent;
  return SliceEnded ? mwTimeout : mwMessage;
}

std::unique_ptr<TTimerControl> TQtMessageLoop::CreateTimer() { return std::make_unique<TQtTimer>(); }

void TQtMessageLoop::CloseMainWindow() {
  if (FMainWindow)
    FMainWindow->close();
  else
    QCoreApplication::quit();
}

// ---- TClickLabel ----

TClickLabel::TClickLabel(QWidget* AParent) : QLabel(AParent) {}

void TClickLabel::SetLinkStyle(bool AValue) {
  QFont F = font();
  F.setUnderline(AValue);
  setFont(F);
  QPalette P = palette();
  if (AValue) P.setColor(QPalette::WindowText, Qt::blue);
  setPalette(AValue ? P : QPalette());
  if (AValue)
    setCursor(Qt::PointingHandCursor);
  else
    unsetCursor();
}

void TClickLabel::mouseReleaseEvent(QMouseEvent* Event) {
  QLabel::mouseReleaseEvent(Event);
  // Qt sends the release to the label that was pressed, wherever the pointer is by then, so
  // dragging off it cancels the click.
  if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint())) emit clicked();
}

}  // namespace quarnel
