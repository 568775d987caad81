// The process on Windows: the console's interrupts, which remove the marked
// temporary file, the system's random bits and the wide command line.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// The headers below need windows.h first.
#include <ntsecapi.h>  // RtlGenRandom, the system's random bytes
#include <shellapi.h>

#include "process.h"
#include "text_windows.h"

namespace {

// A temporary file is marked while it exists, so that an interrupt from
// the console removes it. The console's handler runs on a thread of its
// own: the lock, held while a temporary name is created, marked, renamed
// or removed, keeps it from removing a file in between.
SRWLOCK temporaryLock = SRWLOCK_INIT;
std::wstring markedTemporary;
bool temporaryMarked = false;

BOOL WINAPI removeTemporaryOnInterrupt(DWORD) {
  // The lock is kept: nothing may create or rename a temporary file any
  // more, and the default handler that runs next ends the process.
  ::AcquireSRWLockExclusive(&temporaryLock);
  if (temporaryMarked) ::DeleteFileW(markedTemporary.c_str());
  return FALSE;
}

// The full path of `name` in the folder `folder` is open on.
std::wstring pathIn(const Handle& folder, const std::string& name) {
  const HANDLE h = reinterpret_cast<HANDLE>(folder.get());
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()),
                                                FILE_NAME_NORMALIZED);
    if (n == 0) return std::wstring();
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(n + 1);
  }
  if (!path.empty() && path.back() != L'\\') path += L'\\';
  return path + wide(name);
}

class WindowsProcess : public Process {
 public:
  long processId() override { return static_cast<long>(::GetCurrentProcessId()); }
  std::uint32_t effectiveUser() override { return 0; }  // owners are not numbers here
  std::uint32_t effectiveGroup() override { return 0; }

  std::uint64_t randomBits() override {
    std::uint64_t random = 0;
    if (::RtlGenRandom(&random, sizeof random)) return random;
    // Else the clock's ticks, the process id and an address laid out at
    // random, mixed.
    LARGE_INTEGER ticks{};
    ::QueryPerformanceCounter(&ticks);
    std::uint64_t bits = static_cast<std::uint64_t>(ticks.QuadPart) ^
                         (std::uint64_t{::GetCurrentProcessId()} << 40) ^
                         reinterpret_cast<std::uintptr_t>(&ticks) ^ (counter_++ << 20);
    bits ^= bits >> 33;
    bits *= 0xFF51AFD7ED558CCDULL;
    bits ^= bits >> 33;
    return bits * 0x9E3779B97F4A7C15ULL;
  }

  void pause(unsigned milliseconds) override { ::Sleep(milliseconds); }

  void holdStops() override {
    if (holds_++ == 0) ::AcquireSRWLockExclusive(&temporaryLock);
  }
  void releaseStops() override {
    if (--holds_ == 0) ::ReleaseSRWLockExclusive(&temporaryLock);
  }

  void markTemporary(const Handle* folder, const std::string* name) override {
    temporaryMarked = folder != nullptr && name != nullptr;
    markedTemporary = temporaryMarked ? pathIn(*folder, *name) : std::wstring();
    temporaryMarked = temporaryMarked && !markedTemporary.empty();
  }

 private:
  int holds_ = 0;
  std::uint64_t counter_ = 0;
};

}  // namespace

Process& systemProcess() {
  static WindowsProcess process;
  return process;
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (args == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(utf8(args[i]));
  ::LocalFree(args);
  return out;
}

void setSignalDispositions() { ::SetConsoleCtrlHandler(removeTemporaryOnInterrupt, TRUE); }
