// The speed of light for quarnel-cli's headline job: the default columns ("[0-9]{6}" and
// "[A-Z]{5,10}") written by hand on one thread, with the same draws from the same generators (the
// stream of the seed numbered by the row), the same quoting, header and LF line ends, through large
// buffered writes. With the same seed its output is byte for byte quarnel-cli's, which
// bench/compare checks.
//
// Usage: baseline_writer ROWS SEED OUTPUT_FILE
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "BaselineOutput.h"
#include "BaselineRows.h"
#include "platform/Random.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: baseline_writer ROWS SEED OUTPUT_FILE\n");
    return 2;
  }
  const long long Rows = std::atoll(argv[1]);
  quarnel::TDraws Draws(std::strtoull(argv[2], nullptr, 10), 0);
  baseline::Fd = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (baseline::Fd < 0) {
    std::perror(argv[3]);
    return 1;
  }
  baseline::Put(baseline::HeadlineHeader, sizeof(baseline::HeadlineHeader) - 1);
  const auto Random = [&Draws](int N) { return Draws.Random(N); };
  char Line[64];
  for (long long R = 1; R <= Rows; ++R) {
    Draws.EnterStream(static_cast<uint64_t>(R));
    const char* End = baseline::HeadlineRow(Line, Random);
    baseline::Put(Line, static_cast<size_t>(End - Line));
  }
  baseline::Flush();
  if (::close(baseline::Fd) != 0) {
    std::perror("close");
    return 1;
  }
  return 0;
}
