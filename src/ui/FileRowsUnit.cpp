/*
 * Finds the rows of a text file on a worker thread and reads single rows back on demand. Run
 * gathers blocks of bytes into lines and publishes the row count, the sparse row starts and the
 * columns under FLock, at intervals and once at the end. ReadRow goes to the nearest kept start,
 * skips lines with ReadLineAt and remembers where it ended, so that reading downwards needs no
 * skipping. Start, Stop, Wait and ReadRow belong on one thread, since the worker handle and the
 * read position are used without a lock.
 */
#include "ui/FileRowsUnit.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include "platform/Streams.h"
#include "platform/SysUtils.h"

namespace quarnel {

namespace {

constexpr int64_t BlockBytes = int64_t(1) << 20;
// A million rows need 15,625 starts of 8 bytes, and a jump to any row skips at most 63 lines.
constexpr int RowsPerStart = 64;  // one start kept per this many rows
constexpr auto PublishEvery = std::chrono::milliseconds(50);

}  // namespace

// Destroying a std::thread that is still joinable ends the program, so the worker is joined first.
TFileRows::~TFileRows() { Stop(); }

void TFileRows::Start(const UnicodeString& FileName, bool Header, int64_t MaxRows, const TLineFormat* Format,
                      const QFont& Font) {
  // The worker reads the file name, format, limit and font without a lock, so they may change only
  // while none runs.
  Stop();
  FFileName = FileName;
  FHeader = Header;
  FMaxRows = std::max<int64_t>(MaxRows, 0);
  FFormat = Format ? std::make_unique<TLineFormat>(*Format) : nullptr;
  FFont = Font;
  if (FFormat)
    FSplitter.Exact(*FFormat);
  else
    FSplitter.Guess();
  FCancel = false;
  // Cleared before the thread exists: a short file may be done at once, and a later false would
  // overwrite the worker's true.
  FDone = false;
  FWorker = std::thread([this] { Run(); });
}

void TFileRows::Stop() {
  FCancel = true;
  // Joined before FLock is taken, because the worker's last Publish needs that lock. Run looks at
  // FCancel once per block, so the wait can last for the block in hand.
  if (FWorker.joinable()) FWorker.join();
  FDone = true;
  FRows = 0;
  const std::lock_guard Guard(FLock);
  // The swap gives the memory back; clear() would keep the capacity, which IndexBytes counts.
  std::vector<int64_t>().swap(FStarts);
  FState = TState();
  FFile.reset();
  // Otherwise the next file could be read at an offset remembered from this one.
  FNextRow = -1;
}

void TFileRows::Wait() {
  if (FWorker.joinable()) FWorker.join();
}

TFileRows::TState TFileRows::Snapshot() const {
  const std::lock_guard Guard(FLock);
  TState S;
  S.Rows = FState.Rows;
  S.Done = FState.Done;
  S.Eof = FState.Eof;
  S.Failed = FState.Failed;
  S.Error = FState.Error;
  S.Names.Assign(FState.Names);
  S.Widths.Assign(FState.Widths);
  S.Milliseconds = FState.Milliseconds;
  S.Version = FState.Version;
  S.Guessed = FState.Guessed;
  return S;
}

size_t TFileRows::IndexBytes() const {
  const std::lock_guard Guard(FLock);
  return FStarts.capacity() * sizeof(int64_t);
}

void TFileRows::Run() {
  const auto Began = std::chrono::steady_clock::now();
  TPreviewSplitter Splitter(PreviewMaxColumns);
  if (FFormat)
    Splitter.Exact(*FFormat);
  else
    Splitter.Guess();
  TPreviewColumns Columns(FFont);
  std::vector<int64_t> Starts;  // found since the last publication
  int64_t Rows = 0;
  bool Eof = false, Failed = false, ColumnsChanged = false;
  UnicodeString Error;
  auto LastPublished = Began;

  // Only here does the worker write the shared state; the rest of Run works on locals, so the lock
  // is held briefly.
  auto Publish = [&](bool Final) {
    const std::lock_guard Guard(FLock);
    FStarts.insert(FStarts.end(), Starts.begin(), Starts.end());
    Starts.clear();
    FState.Rows = Rows;
    if (ColumnsChanged) {
      FState.Names.Assign(Columns.Names());
      FState.Widths.Assign(Columns.Widths());
      FState.Guessed = Splitter.Guessed();
      ++FState.Version;
      ColumnsChanged = false;
    }
    if (Final) {
      FState.Done = true;
      FState.Eof = Eof;
      FState.Failed = Failed;
      FState.Error = Error;
      FState.Milliseconds =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Began).count();
    }
    // Set after the starts are in FStarts, so a row that ReadRow accepts has its start there.
    FRows = Rows;
  };

  try {
    TFileStream File(FFileName, fmOpenRead | fmShareDenyWrite);
    std::string Block(static_cast<size_t>(BlockBytes), '\0');
    std::string Line;
    UnicodeString Text;
    int64_t Offset = 0;       // of the byte after the block read so far
    int64_t LineStart = 0;    // of the line being gathered
    // These outlive a block: a CR ending one block and an LF opening the next are still one line
    // break.
    bool FirstBlock = true, AfterCR = false, Cut = false;
    int64_t LineIndex = FHeader ? 0 : 1;  // 0: the header line

    // One whole line: the header names the columns, a data row counts (and maybe its start).
    auto TakeLine = [&](int64_t Start) {
      Text.clear();
      AppendUtf8ToUtf16(Line, Text);
      const int Before = Columns.Count();
      Splitter.Split(Text, true);
      // Widths only ever grow: a change shows in their sum.
      int64_t SumBefore = 0;
      for (int C = 0; C < Columns.Count(); ++C) SumBefore += Columns.Widths()[C];
      Columns.Add(Splitter, LineIndex == 0);
      int64_t SumAfter = 0;
      for (int C = 0; C < Columns.Count(); ++C) SumAfter += Columns.Widths()[C];
      if (Columns.Count() != Before || SumAfter != SumBefore) ColumnsChanged = true;
      if (LineIndex > 0) {
        // Rows is still this row's own index here, so rows 0, 64 and 128 fill entries 0, 1 and 2.
        if (Rows % RowsPerStart == 0) Starts.push_back(Start);
        ++Rows;
      }
      ++LineIndex;
      Line.clear();
    };

    // With a limit of 0 nothing is read, not even the header, and Eof stays false.
    while (!FCancel && Rows < FMaxRows && !Cut) {
      const int64_t Got = File.Read(Block.data(), BlockBytes);
      if (Got <= 0) {
        // A last line without a line break is a line all the same.
        if (!Line.empty() && Rows < FMaxRows) TakeLine(LineStart);
        // A reading that reached the row limit does not know whether more follows.
        Eof = Rows < FMaxRows;
        break;
      }
      size_t I = 0;
      if (FirstBlock) {
        FirstBlock = false;
        if (Got >= 3 && std::memcmp(Block.data(), "\xEF\xBB\xBF", 3) == 0) I = 3;
        // The first line starts after the byte-order mark, so ReadRow does not return the mark as
        // text of row 0.
        LineStart = static_cast<int64_t>(I);
      }
      for (; I < static_cast<size_t>(Got) && Rows < FMaxRows; ++I) {
        const char C = Block[I];
        if (AfterCR) {
          AfterCR = false;
          if (C == '\n') {
            // In "a\r\nb" the CR sets LineStart to 2 and the LF moves it to 3, without counting an
            // empty line.
            LineStart = Offset + static_cast<int64_t>(I) + 1;
            continue;
          }
        }
        if (C == '\n' || C == '\r') {
          TakeLine(LineStart);
          AfterCR = C == '\r';
          LineStart = Offset + static_cast<int64_t>(I) + 1;
          continue;
        }
        // A line of exactly MaxLineBytes is still taken; one more byte ends the reading.
        // ReadLineAt has the same limit, so a counted row can be read back.
        if (static_cast<int64_t>(Line.size()) >= MaxLineBytes) {
          Cut = true;  // the row is left out; the file goes on
          break;
        }
        Line.push_back(C);
      }
      Offset += Got;
      const auto Now = std::chrono::steady_clock::now();
      if (Now - LastPublished >= PublishEvery) {
        Publish(false);
        LastPublished = Now;
      }
    }
  } catch (const Exception& E) {
    Failed = true;
    Error = E.Message();
  } catch (const std::bad_alloc&) {
    Failed = true;
    Error = SOutOfMemory;
  }
  // Makes the last publication carry the columns even if none changed, or if an error ended the
  // reading.
  ColumnsChanged = true;
  Publish(true);
  // Set after the final state is published, so whoever sees Running() turn false finds that state
  // complete.
  FDone = true;
}

// With null Bytes the line is only skipped, whatever its length. At the end of the file the result
// is true if any byte was read, which accepts a last line without a break.
bool TFileRows::ReadLineAt(int64_t& Offset, std::string* Bytes) {
  if (!FFile) FFile = std::make_unique<TFileStream>(FFileName, fmOpenRead | fmShareDenyWrite);
  // The previous call has usually read past its line, so the file's own position means nothing
  // here.
  FFile->Seek(Offset, TSeekOrigin::soBeginning);
  char Buffer[64 * 1024];
  bool Any = false;
  for (;;) {
    const int64_t Got = FFile->Read(Buffer, sizeof Buffer);
    if (Got <= 0) return Any;
    Any = true;
    for (int64_t I = 0; I < Got; ++I) {
      const char C = Buffer[I];
      if (C == '\n' || C == '\r') {
        Offset += I + 1;
        // CR LF is one break.
        if (C == '\r') {
          char Next = 0;
          if (I + 1 < Got)
            Next = Buffer[I + 1];
          else if (FFile->Read(&Next, 1) != 1)
            Next = 0;
          if (Next == '\n') ++Offset;
        }
        return true;
      }
      if (Bytes) {
        if (static_cast<int64_t>(Bytes->size()) >= MaxLineBytes) return false;
        Bytes->push_back(C);
      }
    }
    Offset += Got;
  }
}

bool TFileRows::ReadRow(int64_t Row, UnicodeString& Line) {
  Line.clear();
  if (Row < 0 || Row >= FRows.load()) return false;
  try {
    int64_t Offset, At;
    // The row after the last one read starts at the remembered offset and needs neither the index
    // nor the lock.
    if (Row == FNextRow) {
      Offset = FNextOffset;
      At = Row;
    } else {
      // The lock covers the lookup alone; the file is read after its release, so the worker can go
      // on publishing. Row 200 gives index 3, row 192, and then 8 lines to skip.
      const std::lock_guard Guard(FLock);
      const size_t Index = static_cast<size_t>(Row / RowsPerStart);
      if (Index >= FStarts.size()) return false;
      Offset = FStarts[Index];
      At = static_cast<int64_t>(Index) * RowsPerStart;
    }
    for (; At < Row; ++At)
      if (!ReadLineAt(Offset, nullptr)) return false;
    std::string Bytes;
    if (!ReadLineAt(Offset, &Bytes)) return false;
    AppendUtf8ToUtf16(Bytes, Line);
    FNextRow = Row + 1;
    FNextOffset = Offset;
    return true;
  } catch (const Exception&) {
    FNextRow = -1;
    return false;
  }
}

}  // namespace quarnel
