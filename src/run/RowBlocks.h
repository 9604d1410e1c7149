// A run's rows in blocks of a fixed number of rows, each block drawn from a generator of its own
// (the stream of the run's seed numbered by the block), so that a run gives the same bytes
// whatever the number of threads that make it and however its rows are cut into shards.
// Several workers make blocks; whichever holds the turn writes the finished ones in row order.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "run/RowFormatter.h"
#include "run/RowOutput.h"

namespace quarnel {

class TProgress;
class TQuarnel;

// Rows per block: fixed for every run, whatever its threads or shards; the block of row r
// (counted from 1) is (r - 1) / RowBlockRows.
inline constexpr int64_t RowBlockRows = 8192;

// How the rows of one run are made.
struct TRowBlockPlan {
  uint64_t Seed = 0;  // the run's seed: block b draws from StreamGenerator(Seed, b)
  int Threads = 1;    // workers making blocks
  // Lines of each rotate list one row takes, when every row takes the same (RotatesKnown): then
  // any block can start on its own. Otherwise one worker makes the blocks in order, and a run
  // that starts after row 1 first makes the rows before it without output.
  bool RotatesKnown = true;
  std::vector<int64_t> RotatesPerRow;
};

// The plan for GRS's rows from the value generator Source, set up for the run (definitions
// loaded, rotate lists shuffled): whether the rotate lists allow any block to start on its own.
TRowBlockPlan PlanRowBlocks(const TGenerateRowsSettings& GRS, const TQuarnel& Source, uint64_t Seed, int Threads);

// Makes rows firstRow..lastRow of GRS as Plan says: each worker with a value generator of its own
// (Source's settings, AssignRunSettings) and an encoder of its own (NewEncoder); Target takes the
// blocks in row order and Progress counts the rows written. Break (Progress terminated) ends the
// run after whole rows, Target's last block closed by the encoder's EncodeStop; the rows written
// stay. The first error of a worker or of Target stops every worker and leaves through the
// exception once all have ended. Returns when every worker has ended.
void GenerateRowBlocks(const TGenerateRowsSettings& GRS, const TQuarnel& Source, TProgress& Progress,
                       const std::function<std::unique_ptr<TRowEncoder>()>& NewEncoder, TRowTarget& Target,
                       const TRowBlockPlan& Plan);

// The number of threads the process may run on (its CPU affinity), at least 1.
int AvailableCores();

}  // namespace quarnel
