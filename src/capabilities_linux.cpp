#include "capabilities_linux.h"

#if defined(__linux__)
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace {

// The first user namespace maps every user to itself. Where that cannot
// be read, it is not known, but for a /proc without user namespaces.
bool inFirstUserNamespace() {
  const int fd = ::open("/proc/self/uid_map", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT && ::access("/proc/self/status", F_OK) == 0;
  char map[128];
  const ssize_t n = ::read(fd, map, sizeof map - 1);
  ::close(fd);
  if (n <= 0) return false;
  map[n] = '\0';
  unsigned long inside = 1, outside = 1, count = 0;
  return std::sscanf(map, "%lu %lu %lu", &inside, &outside, &count) == 3 && inside == 0 &&
         outside == 0 && count == 4294967295UL;
}

std::uint64_t effectiveCapabilities() {
  __user_cap_header_struct header{};
  header.version = _LINUX_CAPABILITY_VERSION_3;
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return 0;
  return data[0].effective | std::uint64_t{data[1].effective} << 32;
}

}  // namespace

bool capableInFirstUserNamespace(int capability) {
  static const std::uint64_t held = effectiveCapabilities();
  if (capability < 0 || capability > 63 || (held & (std::uint64_t{1} << capability)) == 0)
    return false;
  // Read only by a process that holds one, as root does.
  static const bool first = inFirstUserNamespace();
  return first;
}
#endif
