// A run's rows in blocks of a fixed number of rows. Each row draws from a stream of its own (the
// stream of the run's seed numbered by the row), so that a run gives the same bytes whatever the
// number of threads that make it and however its rows are cut into shards or blocks.
// Several workers make blocks; whichever holds the turn writes the finished ones in row order.
// This is the one loop of a run: every output and every test of the rows goes through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "run/RowOutput.h"
#include "run/RunPlan.h"

namespace quarnel {

class TQuarnel;
class TRunContext;
class TRunCounters;

// Rows per block, the unit of work of a worker; the block of row r (counted from 1) is
// (r - 1) / RowBlockRows.
inline constexpr int64_t RowBlockRows = 8192;

// Bytes of made blocks that may wait for their turn to be written, all workers together: memory
// stays flat for any number of threads. A block larger than this is still made, one at a time.
inline constexpr size_t BlocksInFlightBytes = size_t(32) << 20;

// How the rows of one run are made, beyond the plan.
struct TRowBlockPlan {
  int Threads = 1;  // workers making blocks, the calling thread included
  // Lines of each rotate list one row takes, when every row takes the same (RotatesKnown): then
  // any block can start on its own. Otherwise one worker makes the blocks in order, and a run
  // that starts after row 1 first makes the rows before it without output.
  bool RotatesKnown = true;
  std::vector<int64_t> RotatesPerRow;
  // Starts a helper worker; raises (std::system_error) when the system has no thread to spare,
  // and the run goes on with the workers that did start. Empty: std::thread.
  std::function<std::thread(std::function<void()>)> StartThread;
};

// The block plan for Plan's rows from the value generator Source, set up for the run (definitions
// loaded, rotate lists shuffled): whether the rotate lists allow any block to start on its own.
TRowBlockPlan PlanRowBlocks(const TRunPlan& Plan, const TQuarnel& Source);

// Makes rows Plan.FirstRow..Plan.LastRow: each worker with a value generator of its own (Source's
// settings, AssignRunSettings), a run context of its own (a copy of Context) whose draws take the
// streams of Plan.Seed, and an encoder of its own (NewEncoder); scripted draws are one sequence,
// made on one worker. Target takes the blocks in row order and Counters count the rows written.
// Its cancel token ends the run after whole rows, Target's last block closed by the encoder's
// EncodeStop; the rows written stay. The first error of a worker or of Target stops every worker
// and leaves through the exception once all have ended. Returns when every worker has ended.
void GenerateRowBlocks(const TRunPlan& Plan, const TQuarnel& Source, const TRunContext& Context, TRunCounters& Counters,
                       const std::function<std::unique_ptr<TRowEncoder>()>& NewEncoder, TRowTarget& Target,
                       const TRowBlockPlan& Blocks);

// The number of threads the process may run on (its CPU affinity), at least 1.
int AvailableCores();

}  // namespace quarnel
