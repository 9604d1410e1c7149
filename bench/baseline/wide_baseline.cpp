// The speed of light for the wide job of bench/wide: sixteen order-line columns (BaselineRows.h)
// written by hand on one thread, making exactly the draws quarnel-cli makes for them, in the same
// order, from the same generators (the stream of the seed numbered by the row), "|"-delimited,
// unquoted, LF, no header. With the same seed its output is byte for byte quarnel-cli's, which
// bench/wide checks.
//
// Usage: wide_baseline ROWS SEED OUTPUT_FILE   (wide_baseline --columns prints the column lines)
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BaselineOutput.h"
#include "BaselineRows.h"
#include "platform/Random.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--columns") == 0) {
#define PRINT_COLUMN(Line) std::puts(Line);
    WIDE_COLUMNS(PRINT_COLUMN)
    return 0;
  }
  if (argc != 4) {
    std::fprintf(stderr, "usage: wide_baseline ROWS SEED OUTPUT_FILE\n");
    return 2;
  }
  const long long Rows = std::atoll(argv[1]);
  quarnel::TDraws Draws(std::strtoull(argv[2], nullptr, 10), 0);
  baseline::Fd = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (baseline::Fd < 0) {
    std::perror(argv[3]);
    return 1;
  }
  const auto Random = [&Draws](int N) { return Draws.Random(N); };
  char Line[512];
  for (long long R = 1; R <= Rows; ++R) {
    Draws.EnterStream(static_cast<uint64_t>(R));
    const char* End = baseline::WideRow(Line, static_cast<unsigned long long>(R), Random);
    baseline::Put(Line, static_cast<size_t>(End - Line));
  }
  baseline::Flush();
  if (::close(baseline::Fd) != 0) {
    std::perror("close");
    return 1;
  }
  return 0;
}
