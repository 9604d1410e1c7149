#include "platform/TemporaryFiles.h"

#include <unistd.h>

#include <mutex>
#include <set>
#include <string>

namespace quarnel {

namespace {

// Recursive: a hold's owner adds and forgets files while it holds them.
std::recursive_mutex& Lock() {
  static std::recursive_mutex M;
  return M;
}

std::set<std::string>& Files() {
  static std::set<std::string> F;
  return F;
}

}  // namespace

void AddTemporaryFile(const UnicodeString& FileName) {
  const std::lock_guard<std::recursive_mutex> L(Lock());
  Files().insert(Utf16ToUtf8(FileName));
}

void ForgetTemporaryFile(const UnicodeString& FileName) {
  const std::lock_guard<std::recursive_mutex> L(Lock());
  Files().erase(Utf16ToUtf8(FileName));
}

TTemporaryFilesHold::TTemporaryFilesHold() { Lock().lock(); }

TTemporaryFilesHold::~TTemporaryFilesHold() { Lock().unlock(); }

void EraseTemporaryFiles() {
  Lock().lock();  // never let go: the process ends
  for (const std::string& F : Files()) ::unlink(F.c_str());
  Files().clear();
}

}  // namespace quarnel
