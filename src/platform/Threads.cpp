#include "platform/Threads.h"

#include <future>
#include <new>
#include <system_error>

namespace quarnel {

TThread::TThread() = default;

TThread::~TThread() {
  if (FThread.joinable()) {
    Terminate();
    if (FThread.get_id() == std::this_thread::get_id())
      FThread.detach();  // freed from its own Execute or DoTerminate: cannot join itself
    else
      FThread.join();
  }
}

void TThread::Start() {
  if (FStarted) return;
  // The thread holds back until this call is done with the object: a self-freeing thread
  // could otherwise delete it while FThread is still being assigned.
  std::promise<void> Go;
  std::thread T;
  try {
    T = std::thread([this, Ready = Go.get_future()] {
      Ready.wait();
      Run();
    });
  } catch (const std::system_error& E) {
    throw EThread(Format(SThreadCreateError, {Utf8ToUtf16(E.code().message())}));
  }
  FStarted = true;
  if (FFreeOnTerminate)
    T.detach();
  else
    FThread = std::move(T);
  Go.set_value();  // from here on the object may be gone
}

void TThread::WaitFor() {
  if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
}

void TThread::DoTerminate() {
  if (OnTerminate) OnTerminate(this);
}

void TThread::Run() {
  try {
    Execute();
  } catch (...) {
    FFatalException = std::current_exception();
    FFatalExceptionMessage = CurrentExceptionMessage();
  }
  try {
    DoTerminate();
  } catch (...) {
  }
  if (FFreeOnTerminate) {
    delete this;
  } else {
    FFinished.store(true, std::memory_order_release);
  }
}

}  // namespace quarnel
