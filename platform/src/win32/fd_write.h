// Writing a whole buffer to a file descriptor.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace platform::win32 {

// Writes all `size` bytes, going on after interruptions; false on any failure or a write
// that makes no progress.
inline bool WriteAllToFd(int fd, const void* bytes, std::size_t size) {
  const char* p = static_cast<const char*>(bytes);
  std::size_t left = size;
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace platform::win32
