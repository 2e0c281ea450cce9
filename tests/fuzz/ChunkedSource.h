// A read-only stream over a fuzzer's bytes that returns at most `chunk` bytes
// per read and fails with EIO when it reaches `failAt` (never, when
// failAt < 0): the readers must give the same result however their input
// arrives, and fail cleanly part-way.  Hash picks both from the input.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

struct Source {
  const std::uint8_t* bytes;
  std::size_t size;
  std::size_t pos;
  std::size_t chunk;
  long failAt;
};

inline ssize_t SourceRead(void* cookie, char* buffer, std::size_t wanted) {
  Source& s = *static_cast<Source*>(cookie);
  std::size_t end = s.size;
  if (s.failAt >= 0) {
    if (s.pos >= static_cast<std::size_t>(s.failAt)) {
      errno = EIO;
      return -1;
    }
    end = static_cast<std::size_t>(s.failAt);
  }
  const std::size_t n = std::min({wanted, s.chunk, end - s.pos});
  std::memcpy(buffer, s.bytes + s.pos, n);
  s.pos += n;
  return static_cast<ssize_t>(n);
}

// The input's hash (FNV-1a), from which a fuzz run picks its chunk sizes and
// where a read fails, so that a case replays the same way.
inline std::uint64_t Hash(const std::uint8_t* data, std::size_t size) {
  std::uint64_t h = 14695981039346656037ull;
  for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
  return h;
}

inline std::FILE* OpenSource(Source& source) {
  const cookie_io_functions_t io = {SourceRead, nullptr, nullptr, nullptr};
  return fopencookie(&source, "r", io);
}
