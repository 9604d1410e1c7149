// The files that runs write under temporary names, known to the process, so that a process ended
// at once (a second Ctrl+C) leaves none of them behind.
#pragma once

#include "platform/UnicodeString.h"

namespace quarnel {

void AddTemporaryFile(const UnicodeString& FileName);
// The file took its place or is gone: it is no longer the process's to delete.
void ForgetTemporaryFile(const UnicodeString& FileName);

// While one lives, temporary files taking their places together are not deleted under them:
// EraseTemporaryFiles waits for it.
class TTemporaryFilesHold {
 public:
  TTemporaryFilesHold();
  ~TTemporaryFilesHold();
  TTemporaryFilesHold(const TTemporaryFilesHold&) = delete;
  TTemporaryFilesHold& operator=(const TTemporaryFilesHold&) = delete;
};

// Deletes every temporary file of the process and holds them from then on: the last act before
// the process ends.
void EraseTemporaryFiles();

}  // namespace quarnel
