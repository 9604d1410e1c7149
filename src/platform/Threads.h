// Worker threads, optionally freeing themselves when done.
#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <thread>
#include <utility>

#include "platform/Classes.h"
#include "platform/SysUtils.h"

namespace quarnel {

QUARNEL_EXCEPTION(EThread, Exception);

inline constexpr char16_t SThreadCreateError[] = u"Thread creation error: %s";

// Derive, put the work in Execute and start with Start (or StartNew). The thread runs
// Execute, catches whatever escapes it (FatalException, FatalExceptionMessage), then runs
// DoTerminate, both on the thread itself. With FreeOnTerminate the object then deletes itself,
// on that thread; nobody may touch it after DoTerminate has let the owner go on (typically by
// setting an event as its last step). Without it, the owner frees the object, which waits for
// the thread.
//
// C++ cannot start a thread from a base constructor safely (Execute would run on a half-built
// object), so construction and starting are two steps; StartNew joins them for the usual
// fire-and-forget worker.
class TThread : public TObject {
 public:
  TThread();
  // A started thread that does not free itself is asked to terminate and waited for.
  ~TThread() override;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Builds a T, makes it free itself and starts it. Raises EThread when the system refuses a
  // thread (the object is freed then). The object may be gone by the time this returns, so
  // nothing is handed back.
  template <typename T, typename... TArgs>
  static void StartNew(TArgs&&... Args) {
    auto Thread = std::make_unique<T>(std::forward<TArgs>(Args)...);
    Thread->SetFreeOnTerminate(true);
    Thread->Start();  // on failure the unique_ptr frees it
    Thread.release();
  }

  // Once. Raises EThread when the system refuses a thread.
  void Start();
  // Asks Execute to stop: it reads Terminated at its own checks.
  void Terminate() { FTerminated.store(true, std::memory_order_relaxed); }
  bool Terminated() const { return FTerminated.load(std::memory_order_relaxed); }
  // Set before Start.
  bool FreeOnTerminate() const { return FFreeOnTerminate; }
  void SetFreeOnTerminate(bool Value) { FFreeOnTerminate = Value; }
  bool Started() const { return FStarted; }
  // True once Execute and DoTerminate have returned.
  bool Finished() const { return FFinished.load(std::memory_order_acquire); }
  // Waits for the thread to finish. Only for a started thread that does not free itself.
  void WaitFor();

  // What escaped Execute, or null. Set before DoTerminate runs.
  std::exception_ptr FatalException() const { return FFatalException; }
  // Its message (the error's own text; "Out of memory"; "Unknown exception" for a foreign
  // object), or empty.
  const UnicodeString& FatalExceptionMessage() const { return FFatalExceptionMessage; }

  // Runs on the thread itself at the end of DoTerminate (not on the window thread).
  TNotifyEvent OnTerminate;

 protected:
  virtual void Execute() = 0;
  // On the thread after Execute, whether it returned or raised; calls OnTerminate if
  // assigned. Whatever escapes it is dropped: there is nobody left to report it to.
  virtual void DoTerminate();

 private:
  std::thread FThread;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
  bool FFreeOnTerminate = false;
  bool FStarted = false;
  std::exception_ptr FFatalException;
  UnicodeString FFatalExceptionMessage;

  void Run();
};

}  // namespace quarnel
