// The rows of a text file up to a row limit, found by a thread of their own so that no limit
// and no file size holds up the window: it keeps where every 64th row starts and the columns'
// names and widths, never the rows themselves; the window reads a row's text when it shows it.
// A row is a line decoded as UTF-8 (malformed bytes become U+FFFD, a byte-order mark at the
// start is skipped); lines end at LF, CR LF or a lone CR.
#pragma once

#include <QFont>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "collections/uIntList.h"
#include "platform/Classes.h"
#include "platform/Streams.h"
#include "ui/PreviewColumnsUnit.h"

namespace quarnel {

class TFileRows {
 public:
  // A longer line ends the reading as the row limit does: it is not shown, and the file goes on.
  static constexpr int64_t MaxLineBytes = int64_t(16) << 20;

  // What the reading has found so far.
  struct TState {
    int64_t Rows = 0;       // data rows found (the header not counted)
    bool Done = false;      // the reading ended
    bool Eof = false;       // it ended at the end of the file
    bool Failed = false;    // it ended with an error: Error
    UnicodeString Error;
    TStringList Names;      // the columns: the header's values, or "Column n"
    TIntList Widths;
    int64_t Milliseconds = 0;  // how long the reading took, once done
    unsigned Version = 0;      // grows with every change of the columns
    char16_t Guessed = 0;      // the delimiter guessed, when the lines are not a run's
  };

  TFileRows() = default;
  ~TFileRows();
  TFileRows(const TFileRows&) = delete;
  TFileRows& operator=(const TFileRows&) = delete;

  // Starts reading FileName (a plain file that exists); Format splits the lines as a run wrote
  // them, nullptr guesses. Stops a reading under way first.
  void Start(const UnicodeString& FileName, bool Header, int64_t MaxRows, const TLineFormat* Format,
             const QFont& Font);
  // Ends the reading and lets go of everything it found.
  void Stop();
  // Waits until the reading has ended.
  void Wait();
  bool Running() const { return FWorker.joinable() && !FDone.load(); }

  // The state as published so far (the rows grow while the reading goes on).
  TState Snapshot() const;
  int64_t RowCount() const { return FRows.load(); }
  // The text of data row Row, read from the file now; false when it cannot be read.
  bool ReadRow(int64_t Row, UnicodeString& Line);
  // Bytes held for the rows found: the row starts kept.
  size_t IndexBytes() const;

  // Splits a row as the reading does (for the window's cells).
  TPreviewSplitter& Splitter() { return FSplitter; }

 private:
  UnicodeString FFileName;
  bool FHeader = true;
  int64_t FMaxRows = 0;
  std::unique_ptr<TLineFormat> FFormat;
  QFont FFont;
  std::thread FWorker;
  std::atomic<bool> FCancel{false};
  std::atomic<bool> FDone{true};
  std::atomic<int64_t> FRows{0};

  mutable std::mutex FLock;  // guards what follows
  std::vector<int64_t> FStarts;  // byte offset of data row 64 * i
  TState FState;

  // The window's own reading of rows: a file of its own and where the last row read ended.
  std::unique_ptr<TStream> FFile;
  int64_t FNextRow = -1, FNextOffset = 0;
  TPreviewSplitter FSplitter{PreviewMaxColumns};

  void Run();
  // Reads one line from FFile at Offset; Offset is moved past its line break.
  bool ReadLineAt(int64_t& Offset, std::string* Bytes);
};

}  // namespace quarnel
