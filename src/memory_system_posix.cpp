// The memory figures of a POSIX system: its files under /proc and /sys
// (Linux's), and the resource limits.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include "memory_budget.h"

#if defined(__SANITIZE_ADDRESS__)
#define EXAMSCORES_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define EXAMSCORES_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

// A failed query gives the same kUnlimited as a limit of RLIM_INFINITY, so callers cannot tell the
// two apart.
std::uint64_t softLimit(int resource) {
  struct rlimit limit;
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return MemorySystem::kUnlimited;
  return limit.rlim_cur;
}

class PosixMemory : public MemorySystem {
 public:
  // If the open fails, `*text` keeps its old content; if a later read fails, it holds the part
  // read so far and the result is false.
  bool readText(const std::string& path, std::string* text) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    text->clear();
    char buffer[4096];
    ssize_t got;
    // A read interrupted by a signal (EINTR) is tried again; it enters the body with got at -1,
    // hence the check before append.
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
      if (got > 0) text->append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return got == 0;
  }
  std::uint64_t addressSpaceLimit() override { return softLimit(RLIMIT_AS); }
  std::uint64_t dataLimit() override { return softLimit(RLIMIT_DATA); }
  bool setDataLimit(std::uint64_t bytes) override {
#if defined(EXAMSCORES_ADDRESS_SANITIZER) || defined(__EMSCRIPTEN__)
    (void)bytes;
    return false;
#else
    struct rlimit limit;
    if (::getrlimit(RLIMIT_DATA, &limit) != 0) return false;
    // Only the soft limit changes: the hard one goes back as read, and setrlimit refuses a soft
    // limit above it.
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    return ::setrlimit(RLIMIT_DATA, &limit) == 0;
#endif
  }
};

}  // namespace

MemorySystem& systemMemory() {
  static PosixMemory memory;
  return memory;
}
