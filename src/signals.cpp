#include "signals.h"

#include <unistd.h>

#include <atomic>

namespace {

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<const char*> temporary{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free, "read in a signal handler");

void removeTemporaryAndDie(int signalNumber) {
  const char* path = temporary.load();
  if (path != nullptr) ::unlink(path);
  // The signal is blocked while its handler runs: once the handler returns,
  // the raised one is delivered with the default action and ends the process.
  ::signal(signalNumber, SIG_DFL);
  ::raise(signalNumber);
}

sigset_t interruptSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kInterrupts) sigaddset(&set, s);
  return set;
}

}  // namespace

void setSignalDispositions() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = removeTemporaryAndDie;
  action.sa_mask = interruptSet();  // one removal at a time
  for (int s : kInterrupts) {
    struct sigaction earlier {};
    ::sigaction(s, nullptr, &earlier);
    if (earlier.sa_handler != SIG_IGN) ::sigaction(s, &action, nullptr);
  }
}

InterruptGuard::InterruptGuard() {
  const sigset_t set = interruptSet();
  ::sigprocmask(SIG_BLOCK, &set, &saved_);
}

InterruptGuard::~InterruptGuard() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }

void registerTemporary(const char* path) { temporary.store(path); }
