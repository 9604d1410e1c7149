#include "run/RowBlocks.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>

#include "generator/QuarnelUnit.h"
#include "platform/RunContext.h"
#include "progress/RunCounters.h"
#include "run/RowMaker.h"

namespace quarnel {

namespace {

// What one worker owns: its value generator, run context and encoder.
struct TWorker {
  explicit TWorker(const TRunContext& AContext) : Context(AContext) {}
  std::unique_ptr<TQuarnel> Quarnel;
  TRunContext Context;
  std::unique_ptr<TRowEncoder> Encoder;
  std::unique_ptr<TRowMaker> Maker;
};

// Made blocks in flight before the size of a block is known.
constexpr int64_t FirstWindow = 2;

class TBlockRun {
 public:
  TBlockRun(const TRunPlan& APlan, const TQuarnel& ASource, const TRunContext& AContext, TRunCounters& ACounters,
            const std::function<std::unique_ptr<TRowEncoder>()>& ANewEncoder, TRowTarget& ATarget,
            const TRowBlockPlan& ABlocks)
      : FPlan(APlan),
        FSource(ASource),
        FContext(AContext),
        FCounters(ACounters),
        FNewEncoder(ANewEncoder),
        FTarget(ATarget),
        FBlocks(ABlocks),
        FFirst(APlan.FirstRow),
        FLast(APlan.LastRow),
        FThreads(ABlocks.RotatesKnown && !AContext.Draws.Scripted() ? std::max(1, ABlocks.Threads) : 1),
        // A few blocks per worker at most: enough that no worker waits for the writer's turn.
        FMaxWindow(2 * static_cast<int64_t>(FThreads)),
        FSlots(static_cast<size_t>(FMaxWindow)) {
    FNextBlock = BlockOf(FFirst);
    FNextWrite = FNextBlock;
    FLastBlock = BlockOf(FLast);
    FFree.reserve(static_cast<size_t>(FMaxWindow));  // blocks come back without an allocation
  }

  void Run() {
    if (FFirst > FLast) return;
    std::vector<std::thread> Helpers;
    for (int I = 1; I < FThreads; ++I) {
      try {
        Helpers.push_back(FBlocks.StartThread ? FBlocks.StartThread([this] { Work(); })
                                              : std::thread([this] { Work(); }));
      } catch (...) {
        break;  // no thread to spare: the workers that did start (this one at least) make the rows
      }
    }
    Work();
    for (std::thread& T : Helpers) T.join();
    if (FError) std::rethrow_exception(FError);
  }

 private:
  struct TSlot {
    std::unique_ptr<TRowBlock> Block;
    bool Ready = false;
    bool Cut = false;  // ended early by Break
  };

  const TRunPlan& FPlan;
  const TQuarnel& FSource;
  const TRunContext& FContext;
  TRunCounters& FCounters;
  const std::function<std::unique_ptr<TRowEncoder>()>& FNewEncoder;
  TRowTarget& FTarget;
  const TRowBlockPlan& FBlocks;
  const int64_t FFirst, FLast;
  const int FThreads;
  const int64_t FMaxWindow;

  std::mutex FLock;
  std::condition_variable FChanged;
  int64_t FNextBlock = 0;  // the next block to make
  int64_t FNextWrite = 0;  // the next block to write
  int64_t FLastBlock = 0;
  bool FWriting = false;   // a worker holds the writer's turn
  bool FStop = false;
  std::exception_ptr FError;
  std::vector<TSlot> FSlots;  // block b waits in FSlots[b % FMaxWindow]
  std::vector<std::unique_ptr<TRowBlock>> FFree;
  // The bytes of the blocks made so far, for the size of the next ones.
  uint64_t FBytesMade = 0;
  int64_t FBlocksMade = 0;

  static int64_t BlockOf(int64_t Row) { return (Row - 1) / RowBlockRows; }
  static int64_t BlockStart(int64_t Block) { return Block * RowBlockRows + 1; }

  // Whether another block may be started: the blocks taken and not yet written stay within a few
  // per worker and, at the size of the blocks so far, within BlocksInFlightBytes. The block the
  // writer waits for is always taken first, so the run never waits on itself.
  bool RoomForABlock() const {
    const int64_t InFlight = FNextBlock - FNextWrite;
    if (InFlight == 0) return true;
    if (InFlight >= FMaxWindow) return false;
    if (FBlocksMade == 0) return InFlight < FirstWindow;
    const uint64_t Average = FBytesMade / static_cast<uint64_t>(FBlocksMade);
    return static_cast<uint64_t>(InFlight + 1) * Average <= BlocksInFlightBytes;
  }

  void Fail(std::exception_ptr E) {
    std::lock_guard<std::mutex> L(FLock);
    if (!FError) FError = E;
    FStop = true;
    FChanged.notify_all();
  }

  void Work() {
    try {
      TWorker W(FContext);
      // Each row then draws from its own stream of the seed.
      W.Context.Draws.Enter(FPlan.Seed, 0);
      W.Quarnel = TQuarnel::ForRun(FSource);
      W.Encoder = FNewEncoder();
      W.Maker = std::make_unique<TRowMaker>(FPlan, *W.Quarnel, W.Context, *W.Encoder);
      if (!FBlocks.RotatesKnown && !SkipRowsBefore(W)) return;
      std::unique_lock<std::mutex> L(FLock);
      for (;;) {
        FChanged.wait(L, [&] { return FStop || FNextBlock > FLastBlock || RoomForABlock(); });
        if (FStop || FNextBlock > FLastBlock) break;
        const int64_t B = FNextBlock++;
        std::unique_ptr<TRowBlock> Block;
        if (!FFree.empty()) {
          Block = std::move(FFree.back());
          FFree.pop_back();
        }
        L.unlock();
        if (!Block) Block = std::make_unique<TRowBlock>();
        const bool Cut = MakeBlock(W, B, *Block);
        L.lock();
        FBytesMade += Block->Bytes().size();
        ++FBlocksMade;
        TSlot& Slot = FSlots[static_cast<size_t>(B % FMaxWindow)];
        Slot.Block = std::move(Block);
        Slot.Ready = true;
        Slot.Cut = Cut;
        WriteReady(L, *W.Encoder);
        FChanged.notify_all();
      }
    } catch (...) {
      Fail(std::current_exception());
    }
  }

  // Makes the rows of block B that belong to the run; true when Break cut it short.
  bool MakeBlock(TWorker& W, int64_t B, TRowBlock& Block) {
    const int64_t Start = BlockStart(B);
    const int64_t From = std::max(Start, FFirst);
    // Without stepping past the largest row number.
    const int64_t To = FLast - Start < RowBlockRows - 1 ? FLast : Start + (RowBlockRows - 1);
    if (FBlocks.RotatesKnown) {
      for (int K = 0; K < W.Quarnel->RotateCount(); ++K) {
        TRotateList& List = W.Quarnel->Rotates(K);
        const int64_t N = List.Lines().Count();
        if (N == 0) continue;
        // Lines the rows before the first one took, modulo the list's length (no overflow).
        const __int128 Used = static_cast<__int128>(From - 1) * FBlocks.RotatesPerRow[static_cast<size_t>(K)];
        List.SetUsed(static_cast<int64_t>(Used % N));
      }
    }
    Block.Reset(From);
    return W.Maker->Encode(From, To, FCounters.Cancel(), Block) < To;
  }

  // The lone worker of a run whose rotate lists depend on the rows: the rows before the run,
  // made without output, so that the lists stand where the run begins. False when broken.
  bool SkipRowsBefore(TWorker& W) {
    for (int64_t Row = 1; Row < FFirst; Row += RowBlockRows) {
      if (FCounters.Cancelled()) return false;
      W.Maker->Skip(Row, std::min(Row + (RowBlockRows - 1), FFirst - 1));
    }
    return true;
  }

  // Writes the finished blocks that are next in row order, unless another worker holds the turn.
  // Called with the lock held; releases it around each write. Break and the count of the rows
  // written are decided here, for every output, and only here.
  void WriteReady(std::unique_lock<std::mutex>& L, TRowEncoder& Encoder) {
    if (FWriting) return;
    FWriting = true;
    while (!FStop) {
      TSlot& Slot = FSlots[static_cast<size_t>(FNextWrite % FMaxWindow)];
      if (!Slot.Ready) break;
      std::unique_ptr<TRowBlock> Block = std::move(Slot.Block);
      const bool Cut = Slot.Cut;
      Slot.Ready = false;
      L.unlock();
      const int64_t LastRow = Block->FirstRow() + (Block->RowCount() - 1);  // may be the largest row number
      const bool Final = Cut || LastRow >= FLast || FCounters.Cancelled();
      try {
        if (Final && LastRow < FLast) Encoder.EncodeStop(LastRow, Block->Buffer());
        FTarget.Write(*Block);
        FCounters.AddRows(Block->RowCount());
      } catch (...) {
        L.lock();
        FWriting = false;
        if (!FError) FError = std::current_exception();
        FStop = true;
        return;
      }
      L.lock();
      FFree.push_back(std::move(Block));
      ++FNextWrite;
      if (Final) FStop = true;
      FChanged.notify_all();  // room for more blocks
    }
    FWriting = false;
  }
};

}  // namespace

TRowBlockPlan PlanRowBlocks(const TRunPlan& Plan, const TQuarnel& Source) {
  TRowBlockPlan Blocks;
  Blocks.Threads = std::max(1, Plan.Threads);
  Blocks.RotatesKnown = Source.RotateUsePerRow(Plan.Columns, Blocks.RotatesPerRow);
  return Blocks;
}

void GenerateRowBlocks(const TRunPlan& Plan, const TQuarnel& Source, const TRunContext& Context,
                       TRunCounters& Counters, const std::function<std::unique_ptr<TRowEncoder>()>& NewEncoder,
                       TRowTarget& Target, const TRowBlockPlan& Blocks) {
  TBlockRun(Plan, Source, Context, Counters, NewEncoder, Target, Blocks).Run();
}

int AvailableCores() {
  cpu_set_t Set;
  if (sched_getaffinity(0, sizeof Set, &Set) == 0) return std::max(1, CPU_COUNT(&Set));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace quarnel
