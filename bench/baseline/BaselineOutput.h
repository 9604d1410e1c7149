// The output of the hand-written baselines: large buffered writes to one file descriptor.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace baseline {

inline std::vector<char> Buffer(1 << 20);
inline size_t Used = 0;
inline int Fd = -1;

inline void Flush() {
  size_t Done = 0;
  while (Done < Used) {
    const ssize_t N = ::write(Fd, Buffer.data() + Done, Used - Done);
    if (N <= 0) {
      std::perror("write");
      std::exit(1);
    }
    Done += static_cast<size_t>(N);
  }
  Used = 0;
}

inline void Put(const char* S, size_t N) {
  if (Used + N > Buffer.size()) Flush();
  std::memcpy(Buffer.data() + Used, S, N);
  Used += N;
}

}  // namespace baseline
