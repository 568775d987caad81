// How the process meets signals. A closed pipe and a file-size limit are
// write errors like any other, reported with the tool's own error line;
// an interrupting signal removes the temporary file being written before
// it ends the process.
#ifndef EXAMSCORES_SIGNALS_H_
#define EXAMSCORES_SIGNALS_H_

#include <signal.h>

// Ignores SIGPIPE and SIGXFSZ, so that the write that meets them fails with
// EPIPE or EFBIG. SIGINT, SIGTERM and SIGHUP remove the registered
// temporary file, then end the process as they would have (status 128+N);
// one the process was started with ignored stays ignored. Call once, first.
void setSignalDispositions();

// Holds SIGINT, SIGTERM and SIGHUP back for its lifetime, so that a
// temporary file is never left between its creation or removal and its
// registration.
class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

 private:
  sigset_t saved_;  // the mask before the guard
};

// Names the temporary file an interrupting signal removes, or none when
// `path` is null. `path` must stay valid until it is replaced. Call only
// under an InterruptGuard.
void registerTemporary(const char* path);

#endif  // EXAMSCORES_SIGNALS_H_
