// The process on POSIX systems: the stop signals and their handler, which
// removes the marked temporary name, the kernel's random bits, and the
// standard streams.
#include <signal.h>
#include <time.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/random.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "process.h"

namespace {

// The signals whose default action ends the process and which a user or the
// system sends to stop a run.
constexpr int kStopSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGALRM,
                                SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF,
#if defined(SIGPOLL)
                                SIGPOLL
#endif
};

// The temporary name a stop signal removes: written only while the stop
// signals are held back, so the handler never sees half of it.
std::atomic<int> temporaryFolder{-1};
std::atomic<const char*> temporaryName{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free, "read in a signal handler");

void removeTemporaryAndDie(int signalNumber) {
  const char* name = temporaryName.load();
  if (name != nullptr) ::unlinkat(temporaryFolder.load(), name, 0);
  // The signal is blocked while its handler runs: once the handler returns,
  // the raised one is delivered with the default action and ends the process.
  ::signal(signalNumber, SIG_DFL);
  ::raise(signalNumber);
}

sigset_t stopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kStopSignals) sigaddset(&set, s);
  return set;
}

class PosixProcess : public Process {
 public:
  long processId() override { return pid_; }
  std::uint32_t effectiveUser() override { return static_cast<std::uint32_t>(euid_); }
  std::uint32_t effectiveGroup() override { return static_cast<std::uint32_t>(egid_); }

  std::uint64_t randomBits() override {
    // From the kernel's generator: std::random_device costs a run a
    // fifth of its time on a small file, probing the processor first.
    std::uint64_t bits = 0;
#if defined(__linux__)
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits))
      return bits;
#endif
    // Else unguessable enough to another user: the clock's nanoseconds,
    // the pid and an address laid out at random.
    bits = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return (bits ^ (static_cast<std::uint64_t>(pid_) << 40) ^
            reinterpret_cast<std::uintptr_t>(&bits)) *
           0x9E3779B97F4A7C15ULL;
  }

  void pause(unsigned milliseconds) override {
    struct timespec wait {};
    wait.tv_sec = static_cast<time_t>(milliseconds / 1000);
    wait.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
  }

  void holdStops() override {
    if (holds_++ > 0) return;
    const sigset_t set = stopSignalSet();
    ::sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  void releaseStops() override {
    if (--holds_ == 0) ::sigprocmask(SIG_SETMASK, &saved_, nullptr);
  }

  void markTemporary(const Handle* folder, const std::string* name) override {
    temporaryName.store(nullptr);
    temporaryFolder.store(folder != nullptr ? static_cast<int>(folder->get()) : -1);
    temporaryName.store(name != nullptr ? name->c_str() : nullptr);
  }

 private:
  int holds_ = 0;
  sigset_t saved_{};
  // The tool never forks nor changes its user or group.
  const long pid_ = static_cast<long>(::getpid());
  const uid_t euid_ = ::geteuid();
  const gid_t egid_ = ::getegid();
};

}  // namespace

Process& systemProcess() {
  static PosixProcess process;
  return process;
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void setSignalDispositions() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = removeTemporaryAndDie;
  action.sa_mask = stopSignalSet();  // one removal at a time
  for (int s : kStopSignals) {
    struct sigaction earlier {};
    ::sigaction(s, nullptr, &earlier);
    if (earlier.sa_handler != SIG_IGN) ::sigaction(s, &action, nullptr);
  }
}

std::string describeSystemError(int errorNumber) { return std::strerror(errorNumber); }

bool writeStandardStream(bool toError, std::string_view text) {
  const int fd = toError ? STDERR_FILENO : STDOUT_FILENO;
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}
