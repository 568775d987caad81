// The platform layer on Windows. Paths and arguments are UTF-8 inside the
// tool and wide (UTF-16) at the system; every file and the standard streams
// are read and written as bytes through their handles, so no line end is
// changed and no Ctrl-Z ends the input. Files are told apart by volume
// serial number and file index; an output's new content is given the
// earlier file's attributes and renamed over it with MoveFileExW when it
// then verifiably carries everything the earlier file had (its owner and
// access control list, as its folder hands them down, equal), or else
// copied into it in place. (ReplaceFileW would keep them too, but two runs
// replacing one file at once can make it fail half-way.) Permission bits
// have no meaning here: a new file gets its folder's inherited access
// control list.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// The headers below need windows.h first.
#include <aclapi.h>
#include <shellapi.h>

#include <chrono>
#include <cstring>

#include "long_path_windows.h"
#include "platform.h"

namespace {

constexpr int kTemporaryAttempts = 100;
constexpr std::size_t kMaxTemporaryStem = 200;
constexpr DWORD kMaxChunk = DWORD{1} << 30;  // one ReadFile or WriteFile at most
constexpr std::size_t kCopyBlock = std::size_t{1} << 20;
constexpr int kRenameAttempts = 200;  // two seconds in all
constexpr DWORD kRenamePauseMilliseconds = 10;

// ------------------------------------------------------------------ text

std::wstring wide(std::string_view text) {
  if (text.empty()) return std::wstring();
  const int n =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string utf8(std::wstring_view text) {
  if (text.empty()) return std::string();
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

// ------------------------------------------------------------- interrupt

// A temporary file is registered while it exists, so that an interrupt
// from the console removes it. The console's handler runs on a thread of
// its own: the lock keeps it from removing a file between its creation and
// its registration, or from racing the file's rename.
SRWLOCK temporaryLock = SRWLOCK_INIT;
const std::wstring* registeredTemporary = nullptr;

class InterruptGuard {
 public:
  InterruptGuard() { ::AcquireSRWLockExclusive(&temporaryLock); }
  ~InterruptGuard() { ::ReleaseSRWLockExclusive(&temporaryLock); }
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;
};

BOOL WINAPI removeTemporaryOnInterrupt(DWORD) {
  // The lock is kept: nothing may create or rename a temporary file any
  // more, and the default handler that runs next ends the process.
  ::AcquireSRWLockExclusive(&temporaryLock);
  if (registeredTemporary != nullptr) ::DeleteFileW(registeredTemporary->c_str());
  return FALSE;
}

// ------------------------------------------------------------------ paths

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// The part of `path` before its last name: up to its last separator, or
// the drive of "C:name", or nothing.
std::string folderPrefix(const std::string& path) {
  for (std::size_t i = path.size(); i > 0; --i)
    if (isSeparator(path[i - 1])) return path.substr(0, i);
  if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
  return std::string();
}

std::string lastName(const std::string& path) { return path.substr(folderPrefix(path).size()); }

// What names a file: its volume and index.
struct FileId {
  DWORD volume = 0;
  DWORD indexHigh = 0;
  DWORD indexLow = 0;
};

bool fileIdOf(HANDLE h, FileId* id, bool* directory) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) return false;
  id->volume = info.dwVolumeSerialNumber;
  id->indexHigh = info.nFileIndexHigh;
  id->indexLow = info.nFileIndexLow;
  if (directory != nullptr) *directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return true;
}

bool sameId(const FileId& a, const FileId& b) {
  return a.volume == b.volume && a.indexHigh == b.indexHigh && a.indexLow == b.indexLow;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens `path` only to look at it (a folder too); INVALID_HANDLE_VALUE if
// it cannot be.
HANDLE openForLooking(const std::wstring& path) {
  return ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool isDiskFile(HANDLE h) { return ::GetFileType(h) == FILE_TYPE_DISK; }

// The path of the file open as `h` once links are followed, for a new
// file beside it; empty if the system cannot tell.
std::wstring finalPath(HANDLE h) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()),
                                                FILE_NAME_NORMALIZED);
    if (n == 0) return std::wstring();
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(n + 1);
  }
}

// ------------------------------------------------------------ raw writes

// Writes all of `size` bytes to `h`; 0, or the system's error code.
DWORD writeAll(HANDLE h, const char* data, std::size_t size) {
  while (size > 0) {
    const DWORD chunk = size > kMaxChunk ? kMaxChunk : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!::WriteFile(h, data, chunk, &written, nullptr)) return ::GetLastError();
    if (written == 0) return ERROR_DISK_FULL;
    data += written;
    size -= written;
  }
  return 0;
}

// The length of the longest start of `text` that ends on a whole UTF-8
// character (an invalid byte counts as one).
std::size_t wholeCharacters(std::string_view text) {
  std::size_t end = text.size();
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const unsigned char c = static_cast<unsigned char>(text[text.size() - back]);
    if ((c & 0xC0) != 0x80) {
      const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      if (length > back) end = text.size() - back;
      break;
    }
  }
  return end;
}

// Writes UTF-8 `text` to the console `h` as wide characters, which shows
// them whatever the console's code page; a character cut at the end waits
// in `pending` for the next write. 0, or the system's error code.
DWORD writeConsole(HANDLE h, std::string* pending, const char* data, std::size_t size) {
  pending->append(data, size);
  const std::size_t whole = wholeCharacters(*pending);
  const std::wstring text = wide(std::string_view(*pending).substr(0, whole));
  pending->erase(0, whole);
  for (std::size_t at = 0; at < text.size();) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - at, 1 << 15));
    if (!::WriteConsoleW(h, text.data() + at, chunk, &written, nullptr)) return ::GetLastError();
    at += written;
  }
  return 0;
}

bool isConsole(HANDLE h) {
  DWORD mode = 0;
  return ::GetConsoleMode(h, &mode) != 0;
}

// The attributes a replacement must carry: a read-only file is never
// replaced, since the new file would not be read-only.
constexpr DWORD kCarriedAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                     FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The owner and the access control list of a file, and whether the list
// inherits from its folder.
struct Rights {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  bool isProtected = false;
  ~Rights() { ::LocalFree(descriptor); }
  bool sameAs(const Rights& other) const {
    if (owner == nullptr || other.owner == nullptr || !::EqualSid(owner, other.owner) ||
        isProtected != other.isProtected || (dacl == nullptr) != (other.dacl == nullptr))
      return false;
    return dacl == nullptr || (dacl->AclSize == other.dacl->AclSize &&
                               std::memcmp(dacl, other.dacl, dacl->AclSize) == 0);
  }
};

constexpr SECURITY_INFORMATION kRightsAsked =
    OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

bool rightsOf(DWORD result, Rights* rights) {
  if (result != ERROR_SUCCESS) return false;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(rights->descriptor, &control, &revision);
  rights->isProtected = (control & SE_DACL_PROTECTED) != 0;
  return true;
}

bool rightsOfPath(const std::wstring& path, Rights* rights) {
  return rightsOf(
      ::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, kRightsAsked, &rights->owner, nullptr,
                              &rights->dacl, nullptr, &rights->descriptor),
      rights);
}

bool rightsOfHandle(HANDLE h, Rights* rights) {
  return rightsOf(::GetSecurityInfo(h, SE_FILE_OBJECT, kRightsAsked, &rights->owner, nullptr,
                                    &rights->dacl, nullptr, &rights->descriptor),
                  rights);
}

DWORD attributesOf(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  return ::GetFileInformationByHandle(h, &info) ? info.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

// Gives the new file `to` the attributes of the file at `from`; whether it
// then verifiably carries all the earlier file had: its attributes, and the
// owner and access control list it got from its folder. An access control
// list is never copied: set on a file, it may not give the same rights
// (wine widens a 0644 file to 0775), so a file with one of its own is
// written in place instead, and a read-only file too.
bool carryIdentity(const std::wstring& from, HANDLE to) {
  const DWORD attributes = ::GetFileAttributesW(from.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) != 0)
    return false;
  FILE_BASIC_INFO basic = {};
  basic.FileAttributes = (attributes & kCarriedAttributes) | FILE_ATTRIBUTE_ARCHIVE;
  if (!::SetFileInformationByHandle(to, FileBasicInfo, &basic, sizeof basic)) return false;
  Rights old, now;
  const DWORD got = attributesOf(to);
  return got != INVALID_FILE_ATTRIBUTES &&
         (got & kCarriedAttributes) == (attributes & kCarriedAttributes) &&
         rightsOfPath(from, &old) && rightsOfHandle(to, &now) && now.sameAs(old);
}

// Sets aside room in `to` for `size` bytes from its start, so that a full
// disk or a quota fails here, while the earlier content is whole.
DWORD makeRoom(HANDLE to, std::uint64_t size) {
  LARGE_INTEGER now{};
  if (!::GetFileSizeEx(to, &now)) return ::GetLastError();
  if (static_cast<std::uint64_t>(now.QuadPart) >= size) return 0;
  FILE_ALLOCATION_INFO room = {};
  room.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
  FILE_END_OF_FILE_INFO end = {};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  // A system that cannot allocate ahead (wine) only extends the file.
  if (!::SetFileInformationByHandle(to, FileAllocationInfo, &room, sizeof room)) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_CALL_NOT_IMPLEMENTED && error != ERROR_NOT_SUPPORTED &&
        error != ERROR_INVALID_PARAMETER)
      return error;
  }
  return ::SetFileInformationByHandle(to, FileEndOfFileInfo, &end, sizeof end) ? 0
                                                                               : ::GetLastError();
}

// Cuts `to` to the `size` bytes just written and flushes it.
DWORD finishInPlace(HANDLE to, std::uint64_t size) {
  FILE_END_OF_FILE_INFO end = {};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (!::SetFileInformationByHandle(to, FileEndOfFileInfo, &end, sizeof end))
    return ::GetLastError();
  return ::FlushFileBuffers(to) ? 0 : ::GetLastError();
}

DWORD rewindHandle(HANDLE h) {
  LARGE_INTEGER zero{};
  return ::SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) ? 0 : ::GetLastError();
}

// Replaces the content of the file `to` with the whole of the file `from`:
// room first, then the bytes from the start, then the length; 0, or the
// system's error code.
DWORD copyInPlace(HANDLE from, HANDLE to) {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(from, &size)) return ::GetLastError();
  const std::uint64_t bytes = static_cast<std::uint64_t>(size.QuadPart);
  if (const DWORD error = makeRoom(to, bytes)) return error;
  if (const DWORD error = rewindHandle(from)) return error;
  if (const DWORD error = rewindHandle(to)) return error;
  std::unique_ptr<char[]> block(new char[kCopyBlock]);
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(from, block.get(), static_cast<DWORD>(kCopyBlock), &got, nullptr))
      return ::GetLastError();
    if (got == 0) break;
    if (const DWORD error = writeAll(to, block.get(), got)) return error;
  }
  return finishInPlace(to, bytes);
}

// As copyInPlace(), from `content` in memory.
DWORD writeInPlace(const std::string& content, HANDLE to) {
  if (const DWORD error = makeRoom(to, content.size())) return error;
  if (const DWORD error = rewindHandle(to)) return error;
  if (const DWORD error = writeAll(to, content.data(), content.size())) return error;
  return finishInPlace(to, content.size());
}

}  // namespace

// ------------------------------------------------------------------ input

namespace {

HANDLE handleOf(const Handle& h) { return reinterpret_cast<HANDLE>(h.get()); }

}  // namespace

void closeHandleQuietly(std::intptr_t value) { ::CloseHandle(reinterpret_cast<HANDLE>(value)); }

// Windows has no FileSystem of primitives yet: its policy is this file's.
InputFile::InputFile() : fs_(nullptr) {}

InputFile::InputFile(FileSystem* fs) : fs_(fs) {}

InputFile::~InputFile() = default;

Status InputFile::open(const std::string& path) {
  path_ = path;
  const HANDLE h = ::CreateFileW(pathForSystem(wide(path)).c_str(), GENERIC_READ, kShareAll,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return systemError("open", path_, ::GetLastError());
  file_ = Handle(reinterpret_cast<std::intptr_t>(h));
  return Status();
}

// Windows writes no output through a shared descriptor but the file
// standard output already writes to, which it reads back whole.
Status InputFile::openToReadBack(const std::string& path, const WrittenRange*) {
  if (Status status = open(path); !status.ok()) return status;
  // A pipe or a console cannot be read again: reading would wait, or take
  // bytes meant for another reader.
  const HANDLE h = handleOf(file_);
  const DWORD type = ::GetFileType(h);
  if (type == FILE_TYPE_PIPE || (type == FILE_TYPE_CHAR && isConsole(h)))
    return systemError("read", path_, ERROR_SEEK_ON_DEVICE);
  return Status();
}

Status InputFile::read(char* buffer, std::size_t capacity, std::size_t* got) {
  const DWORD chunk = capacity > kMaxChunk ? kMaxChunk : static_cast<DWORD>(capacity);
  DWORD n = 0;
  if (!::ReadFile(handleOf(file_), buffer, chunk, &n, nullptr)) {
    const DWORD error = ::GetLastError();
    // The writer of a pipe closing it is the end of the input.
    if (error != ERROR_BROKEN_PIPE) return systemError("read", path_, error);
    n = 0;
  }
  *got = n;
  return Status();
}

bool InputFile::regularFileSize(std::size_t* size) const {
  const HANDLE h = handleOf(file_);
  FileId id;
  bool directory = false;
  LARGE_INTEGER bytes{};
  if (!isDiskFile(h) || !fileIdOf(h, &id, &directory) || directory || !::GetFileSizeEx(h, &bytes))
    return false;
  *size = static_cast<std::size_t>(bytes.QuadPart);
  return true;
}

Status InputFile::rewind() {
  LARGE_INTEGER zero{};
  if (!::SetFilePointerEx(handleOf(file_), zero, nullptr, FILE_BEGIN))
    return systemError("read", path_, ::GetLastError());
  return Status();
}

// ----------------------------------------------------------------- output

namespace {

// Takes ownership of what CreateFileW returned: INVALID_HANDLE_VALUE is
// Handle::kNone, so a failed open gives a handle that is not valid.
Handle owned(HANDLE h) { return Handle(reinterpret_cast<std::intptr_t>(h)); }

}  // namespace

struct OutputTarget::State {
  enum class Kind {
    kStandardOutput,  // the process's standard output, which is never closed here
    kDirect,          // `out`: a device, or a file created or opened directly
    kReplace,         // `out` is the new content under `temporary`, put in place of `target`
    kInPlace          // the content kept in `memory`, written into `target` at commit
  };

  Kind kind = Kind::kDirect;
  std::string path;            // as given, for messages
  Handle out;                  // where write() goes, for kDirect and kReplace
  bool flush = false;          // kDirect: a file on disk, flushed at commit
  bool console = false;        // a console, written as wide characters
  std::string pending;         // the start of a character cut by a write
  std::wstring target;         // kReplace, kInPlace: the final file
  bool existing = false;       // kReplace: whether it exists already
  bool keepsIdentity = false;  // kReplace: whether the new file carries all the old one has
  std::wstring temporary;      // kReplace: the new content's name while it has one
  std::string memory;          // kInPlace

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    out.reset();  // a file cannot be deleted while it is open
    discardTemporary();
  }

  HANDLE handle() const {
    return kind == Kind::kStandardOutput ? ::GetStdHandle(STD_OUTPUT_HANDLE) : handleOf(out);
  }

  void discardTemporary() {
    if (temporary.empty()) return;
    InterruptGuard guard;
    ::DeleteFileW(temporary.c_str());
    registeredTemporary = nullptr;
    temporary.clear();
  }

  DWORD openDirectly(const std::wstring& at, DWORD disposition) {
    out = owned(::CreateFileW(at.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out.valid()) return ::GetLastError();
    flush = isDiskFile(handleOf(out));
    console = isConsole(handleOf(out));
    return 0;
  }

  DWORD startTemporary(const std::wstring& finalPath);
  DWORD putInPlace();
};

// Creates the new content's file under a fresh name beside `finalPath`.
// Returns 0, or the system's error code.
DWORD OutputTarget::State::startTemporary(const std::wstring& finalPath) {
  target = finalPath;
  const std::string finalUtf8 = utf8(finalPath);
  const std::wstring prefix = wide(folderPrefix(finalUtf8));
  const std::wstring name = wide(lastName(finalUtf8)).substr(0, kMaxTemporaryStem);
  static constexpr wchar_t kLetters[] =
      L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned long long seed =
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (static_cast<unsigned long long>(::GetCurrentProcessId()) << 32);
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    std::wstring candidate = prefix + L"." + name + L".";
    for (int i = 0; i < 6; ++i) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      candidate += kLetters[(seed >> 33) % (sizeof kLetters / sizeof kLetters[0] - 1)];
    }
    InterruptGuard guard;
    Handle created =
        owned(::CreateFileW(candidate.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                            nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (created.valid()) {
      kind = Kind::kReplace;
      out = std::move(created);
      temporary = std::move(candidate);
      registeredTemporary = &temporary;
      return 0;
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return error;
  }
  return ERROR_FILE_EXISTS;
}

// Puts the flushed new content in place of the final file: renamed over
// it, or copied into it where it cannot be replaced whole (its access
// control list cannot be carried, or it is open in a program that allows
// writing but not renaming). Returns 0, or the system's error code.
DWORD OutputTarget::State::putInPlace() {
  // A file cannot be renamed while it is open: the content is reopened for
  // the copy if one is needed.
  out.reset();
  DWORD error = 0;
  // A file open in another process cannot be replaced, even where that
  // process allows it to be deleted: one that only reads it for a moment
  // (another run reading its JSON file back) is waited for a while.
  for (int attempt = 0; attempt < kRenameAttempts && (!existing || keepsIdentity); ++attempt) {
    if (attempt > 0) ::Sleep(kRenamePauseMilliseconds);
    InterruptGuard guard;
    if (::MoveFileExW(temporary.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      registeredTemporary = nullptr;
      temporary.clear();
      return 0;
    }
    error = ::GetLastError();
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) return error;
  }
  // A name that had no file when the run began, and has one now that
  // stays open, is not written in place.
  if (!existing) return error;
  const Handle from = owned(::CreateFileW(temporary.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!from.valid()) return ::GetLastError();
  const Handle to =
      owned(::CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!to.valid()) return error != 0 ? error : ::GetLastError();  // else the replacement's reason
  return copyInPlace(handleOf(from), handleOf(to));
}

OutputTarget::OutputTarget() : state_(new State) {}

OutputTarget::~OutputTarget() = default;

Status OutputTarget::open(const std::string& path, unsigned) {
  State& s = *state_;
  s.path = path;
  const std::wstring name = pathForSystem(wide(path));
  if (name.empty()) return systemError("open", path, ERROR_FILE_NOT_FOUND);
  Handle existing = owned(openForLooking(name));
  if (!existing.valid()) {
    const DWORD error = ::GetLastError();
    // A device such as CON opens only for reading or writing.
    if (error != ERROR_FILE_NOT_FOUND) {
      if (s.openDirectly(name, OPEN_EXISTING) == 0) return Status();
      return systemError("open", path, error);
    }
    // A new name: a folder that takes no new file gives its reason at the
    // open.
    if (s.startTemporary(name) != 0 && s.openDirectly(name, CREATE_NEW) != 0)
      return systemError("open", path, ::GetLastError());
    return Status();
  }
  FileId id, out;
  bool directory = false;
  const bool disk = isDiskFile(handleOf(existing)) && fileIdOf(handleOf(existing), &id, &directory);
  const std::wstring final = disk ? finalPath(handleOf(existing)) : std::wstring();
  existing.reset();
  // What the system says to opening a folder for writing.
  if (directory) return systemError("open", path, ERROR_ACCESS_DENIED);
  const HANDLE stdOut = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (disk && stdOut != nullptr && stdOut != INVALID_HANDLE_VALUE && isDiskFile(stdOut) &&
      fileIdOf(stdOut, &out, nullptr) && sameId(id, out)) {
    // The file standard output writes to: written through it, so the bytes
    // keep their order with the console lines.
    s.kind = State::Kind::kStandardOutput;
    return Status();
  }
  if (!disk || final.empty()) {
    // A device (NUL, CON) or a file the system cannot place: written
    // directly.
    if (const DWORD error = s.openDirectly(name, OPEN_EXISTING))
      return systemError("open", path, error);
    return Status();
  }
  // An existing file: it must be one the caller may write.
  if (!owned(::CreateFileW(name.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr))
           .valid())
    return systemError("open", path, ::GetLastError());
  s.existing = true;
  const DWORD error = s.startTemporary(final);
  if (error == 0) {
    s.keepsIdentity = carryIdentity(final, handleOf(s.out));
    return Status();
  }
  if (error != ERROR_ACCESS_DENIED) return systemError("open", path, error);
  // A folder that allows no new file may still hold a writable one: it is
  // written in place at commit, once the complete content is here.
  s.kind = State::Kind::kInPlace;
  s.existing = false;
  s.target = name;
  return Status();
}

void OutputTarget::attachStandardOutput(std::string label) {
  State& s = *state_;
  s.path = std::move(label);
  s.kind = State::Kind::kStandardOutput;
  const HANDLE h = s.handle();
  s.console = h != nullptr && h != INVALID_HANDLE_VALUE && isConsole(h);
}

Status OutputTarget::write(const char* data, std::size_t size) {
  State& s = *state_;
  if (s.kind == State::Kind::kInPlace) {
    s.memory.append(data, size);
    return Status();
  }
  const HANDLE h = s.handle();
  if (h == nullptr || h == INVALID_HANDLE_VALUE)
    return systemError("write", s.path, ERROR_INVALID_HANDLE);
  const DWORD error = s.console ? writeConsole(h, &s.pending, data, size) : writeAll(h, data, size);
  if (error != 0) return systemError("write", s.path, error);
  return Status();
}

const WrittenRange& OutputTarget::written() const {
  static const WrittenRange kNone;
  return kNone;
}

Status OutputTarget::commit() {
  State& s = *state_;
  DWORD error = 0;
  switch (s.kind) {
    case State::Kind::kStandardOutput:
      break;
    case State::Kind::kDirect:
      if (s.flush && !::FlushFileBuffers(s.handle())) error = ::GetLastError();
      break;
    case State::Kind::kReplace:
      // The new content reaches the disk before any name points at it.
      error = ::FlushFileBuffers(s.handle()) ? 0 : ::GetLastError();
      if (error == 0) error = s.putInPlace();
      break;
    case State::Kind::kInPlace:
      error = s.openDirectly(s.target, OPEN_EXISTING);
      if (error == 0) error = writeInPlace(s.memory, s.handle());
      break;
  }
  if (s.out.valid()) {
    if (!::CloseHandle(reinterpret_cast<HANDLE>(s.out.release())) && error == 0)
      error = ::GetLastError();
  }
  s.discardTemporary();
  if (error != 0) return systemError("write", s.path, error);
  return Status();
}

// -------------------------------------------------------- file identities

namespace {

// Names that differ only in case name one file: the name goes in upper case.
std::string keyOf(char kind, const FileId& id, std::wstring name) {
  if (!name.empty())
    ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name.data(),
                    static_cast<int>(name.size()), name.data(), static_cast<int>(name.size()),
                    nullptr, nullptr, 0);
  return kind + std::to_string(id.volume) + ":" + std::to_string(id.indexHigh) + ":" +
         std::to_string(id.indexLow) + "/" + utf8(name);
}

}  // namespace

std::string fileKey(const std::string& path, bool output) {
  FileId id;
  const HANDLE h = openForLooking(pathForSystem(wide(path)));
  if (h != INVALID_HANDLE_VALUE) {
    const bool file = isDiskFile(h) && fileIdOf(h, &id, nullptr);
    ::CloseHandle(h);
    return file ? keyOf('f', id, L"") : "";
  }
  // Only an output can be a name with no file yet: an input must exist.
  if (!output || ::GetLastError() != ERROR_FILE_NOT_FOUND) return "";
  // The name the system will create, not the one typed.
  const std::string full = utf8(fullPathName(wide(path)));
  const std::wstring name = wide(lastName(full));
  std::string folder = folderPrefix(full);
  if (folder.empty() || (folder.size() == 2 && folder[1] == ':')) folder += ".";
  const HANDLE dir = openForLooking(pathForSystem(wide(folder)));
  if (dir == INVALID_HANDLE_VALUE) return "";
  const bool known = !name.empty() && fileIdOf(dir, &id, nullptr);
  ::CloseHandle(dir);
  return known ? keyOf('n', id, name) : "";
}

// In the user's language, without the line end and final full stop the
// system's text comes with.
std::string describeSystemError(int errorNumber) {
  const DWORD code = static_cast<DWORD>(errorNumber);
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (n == 0 || text == nullptr) return "error " + std::to_string(code);
  std::wstring_view view(text, n);
  while (!view.empty() && (view.back() == L'\r' || view.back() == L'\n' || view.back() == L' '))
    view.remove_suffix(1);
  if (!view.empty() && view.back() == L'.') view.remove_suffix(1);
  std::string out = utf8(view);
  ::LocalFree(text);
  return out;
}

// ------------------------------------------------------ process and streams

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

bool writeStandardStream(bool toError, std::string_view text) {
  const HANDLE h = ::GetStdHandle(toError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
  std::string pending;
  return (isConsole(h) ? writeConsole(h, &pending, text.data(), text.size())
                       : writeAll(h, text.data(), text.size())) == 0;
}
