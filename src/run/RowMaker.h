// Makes the rows of a run on one thread: the values of each row from the value generator, the
// visible ones encoded into a block.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/UnicodeString.h"
#include "run/RowOutput.h"
#include "run/RunPlan.h"

namespace quarnel {

class TCancelToken;
class TQuarnel;
class TRunContext;

class TRowMaker {
 public:
  // The rows are made with AContext (a worker's own).
  TRowMaker(const TRunPlan& Plan, TQuarnel& AQuarnel, TRunContext& AContext, TRowEncoder& AEncoder);
  // Encodes rows From, From + 1, ... into Block until row To, or until Cancel is set (after that
  // row); returns the last row made.
  int64_t Encode(int64_t From, int64_t To, const TCancelToken& Cancel, TRowBlock& Block);
  // Makes rows From..To and drops them: their draws and rotate lines are used as a run would.
  void Skip(int64_t From, int64_t To);

 private:
  const TStrings& FColumns;
  TQuarnel& FQuarnel;
  TRunContext& FContext;
  TRowEncoder& FEncoder;
  std::vector<size_t> FShown;  // the indexes of the visible columns
  bool FNullable;              // some column may be NULL
  std::vector<const UnicodeString*> FValues;
  // Rows written by the encoder straight from the columns' programs, once a first row has shown
  // that they allow it: every column (FAsciiRows), or some (FByteRows: their texts as bytes in
  // slots of FSlotBytes).
  bool FAsciiTried = false;
  std::vector<TAsciiColumn> FAscii;
  bool FAsciiRows = false;
  bool FByteRows = false;
  std::unique_ptr<char[]> FSlotBytes;
  std::vector<char*> FSlots, FEnds;
  std::vector<std::string_view> FBytes;  // per visible column

  void TryAsciiRows();
};

}  // namespace quarnel
