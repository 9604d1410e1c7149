// The speed of light for quarnel-cli's headline job: the default columns ("[0-9]{6}" and
// "[A-Z]{5,10}") written by hand on one thread, with the same draws from the same generators (a
// stream of the seed per row block), the same quoting, header and CR LF, through large buffered
// writes. With the same seed its output is byte for byte quarnel-cli's, which bench/compare checks.
//
// Usage: baseline_writer ROWS SEED OUTPUT_FILE
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BaselineOutput.h"
#include "platform/Random.h"
#include "run/RowBlocks.h"

using baseline::Fd;
using baseline::Flush;
using baseline::Put;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: baseline_writer ROWS SEED OUTPUT_FILE\n");
    return 2;
  }
  const long long Rows = std::atoll(argv[1]);
  const uint64_t Seed = std::strtoull(argv[2], nullptr, 10);
  quarnel::TDraws Draws;
  Fd = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (Fd < 0) {
    std::perror(argv[3]);
    return 1;
  }
  static const char Header[] = "\"Column1\",\"Column2\"\r\n";
  Put(Header, sizeof(Header) - 1);
  char Line[64];
  for (long long R = 0; R < Rows; ++R) {
    if (R % quarnel::RowBlockRows == 0) {
      Draws.Enter(Seed, static_cast<uint64_t>(R / quarnel::RowBlockRows));
    }
    char* P = Line;
    *P++ = '"';
    for (int I = 0; I < 6; ++I) *P++ = static_cast<char>('0' + Draws.Random(10));
    *P++ = '"';
    *P++ = ',';
    *P++ = '"';
    const int Length = 5 + Draws.Random(6);
    for (int I = 0; I < Length; ++I) *P++ = static_cast<char>('A' + Draws.Random(26));
    *P++ = '"';
    *P++ = '\r';
    *P++ = '\n';
    Put(Line, static_cast<size_t>(P - Line));
  }
  Flush();
  if (::close(Fd) != 0) {
    std::perror("close");
    return 1;
  }
  return 0;
}
