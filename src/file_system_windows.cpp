// The file primitives on Windows, the console's interrupts, the command
// line and the standard streams. Paths and arguments are UTF-8 inside the
// tool and wide (UTF-16) at the system; every file and the standard streams
// are read and written as bytes through their handles, so no line end is
// changed and no Ctrl-Z ends the input.
//
// Windows resolves a path itself: a walk opens the folder of the path the
// system would open (GetFullPathNameW's) and takes its last name there, and
// a name in a folder is opened by the folder's path and the name. There are
// no links to follow (the system follows them), no sticky folders, no
// descriptor paths, no unnamed temporary files and no append-only folders:
// those primitives answer that they are not supported. Files are told apart
// by volume serial number and file index. A file's identity is its
// attributes (the "mode" of NodeInfo), its owner and its access control
// list; only the attributes are copied: an access control list set on a
// file may not give the same rights (wine widens a 0644 file to 0775), so a
// new file keeps the one its folder hands down and replaces the earlier
// file only where that one is equal. A read-only file is never replaced.
//
// Errors: the failures the policy tells apart are given as the errno value
// it knows (ENOENT, EEXIST, EACCES, ENOSPC, EOPNOTSUPP, EINVAL, ESPIPE);
// every other one as kWindowsCode with the system's own code, and
// describeSystemError() gives the text of Windows for either.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// The headers below need windows.h first.
#include <aclapi.h>
#include <ntsecapi.h>  // RtlGenRandom, the system's random bytes
#include <shellapi.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>

#include "file_system.h"
#include "long_path_windows.h"
#include "platform.h"

namespace {

constexpr int kWindowsCode = 0x20000000;     // marks an error number holding a Windows code
constexpr DWORD kMaxChunk = DWORD{1} << 30;  // one ReadFile or WriteFile at most
constexpr int kRenameAttempts = 200;         // two seconds in all
constexpr DWORD kRenamePauseMilliseconds = 10;
constexpr int kScratchAttempts = 100;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The attributes a replacement must carry, and which tell files apart as
// the mode does on POSIX systems.
constexpr DWORD kCarriedAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                     FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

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

// ----------------------------------------------------------------- errors

// The error number for the system's code `code`.
int errorOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
      return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_SUPPORTED:
    case ERROR_CALL_NOT_IMPLEMENTED:
    case ERROR_INVALID_FUNCTION:
      return EOPNOTSUPP;
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_SEEK_ON_DEVICE:
      return ESPIPE;
    default:
      return kWindowsCode | static_cast<int>(code & 0xFFFFFFF);
  }
}

int lastError() { return errorOf(::GetLastError()); }

// The system's code an error number stands for.
DWORD codeOf(int errorNumber) {
  if (errorNumber & kWindowsCode) return static_cast<DWORD>(errorNumber & ~kWindowsCode);
  switch (errorNumber) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case ENOSPC:
      return ERROR_DISK_FULL;
    case EOPNOTSUPP:
      return ERROR_NOT_SUPPORTED;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ESPIPE:
      return ERROR_SEEK_ON_DEVICE;
    case ENOTDIR:
      return ERROR_DIRECTORY;
    case ELOOP:
      return ERROR_CANT_RESOLVE_FILENAME;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case EIO:
      return ERROR_IO_DEVICE;
    default:  // EACCES, EPERM, EISDIR (a folder opened for writing)
      return ERROR_ACCESS_DENIED;
  }
}

// ------------------------------------------------------------- interrupt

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

// ------------------------------------------------------------------ files

HANDLE handleOf(const Handle& h) { return reinterpret_cast<HANDLE>(h.get()); }

// Takes ownership of what CreateFileW returned: INVALID_HANDLE_VALUE is
// Handle::kNone. 0, or the error number.
int keep(HANDLE h, Handle* out) {
  if (h == INVALID_HANDLE_VALUE) return lastError();
  *out = Handle(reinterpret_cast<std::intptr_t>(h));
  return 0;
}

// The full paths of the folders a walk opened, by their handle's value.
std::map<std::intptr_t, std::wstring>& folderPaths() {
  static std::map<std::intptr_t, std::wstring> paths;
  return paths;
}

// `name` in `folder`, as the file functions are given it; `name` itself,
// a full path, where `folder` is none (a device).
std::wstring pathIn(const Handle& folder, const std::string& name) {
  if (!folder.valid()) return wide(name);
  const auto found = folderPaths().find(folder.get());
  if (found == folderPaths().end()) return wide(name);
  std::wstring path = found->second;
  if (!path.empty() && path.back() != L'\\') path += L'\\';
  return pathForSystem(path + wide(name));
}

bool isConsole(HANDLE h) {
  DWORD mode = 0;
  return ::GetConsoleMode(h, &mode) != 0;
}

// Writes all of `size` bytes to `h`; 0, or the system's code.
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
// in `pending` for the next write. 0, or the system's code.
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

// The start of a character cut at the end of a console write, by handle.
std::map<std::intptr_t, std::string>& consolePending() {
  static std::map<std::intptr_t, std::string> pending;
  return pending;
}

// Forgets what is known of a handle about to be closed.
void forget(std::intptr_t value) {
  consolePending().erase(value);
  folderPaths().erase(value);
}

int statusOf(HANDLE h, NodeInfo* info) {
  *info = NodeInfo();
  if (::GetFileType(h) != FILE_TYPE_DISK) return 0;  // a device, pipe or console
  BY_HANDLE_FILE_INFORMATION got;
  if (!::GetFileInformationByHandle(h, &got)) return lastError();
  info->kind = (got.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? NodeInfo::Kind::kFolder
                                                                      : NodeInfo::Kind::kRegular;
  info->device = got.dwVolumeSerialNumber;
  info->inode = (std::uint64_t{got.nFileIndexHigh} << 32) | got.nFileIndexLow;
  info->mode = got.dwFileAttributes & kCarriedAttributes;
  info->size = (std::uint64_t{got.nFileSizeHigh} << 32) | got.nFileSizeLow;
  info->links = got.nNumberOfLinks;
  return 0;
}

// The owner and the access control list of a file, and whether the list
// inherits from its folder.
struct Rights {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  bool isProtected = false;
  Rights() = default;
  Rights(const Rights&) = delete;
  Rights& operator=(const Rights&) = delete;
  ~Rights() { ::LocalFree(descriptor); }

  bool read(HANDLE h) {
    if (::GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                          &owner, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
      return false;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(descriptor, &control, &revision);
    isProtected = (control & SE_DACL_PROTECTED) != 0;
    return true;
  }
  bool sameAs(const Rights& other) const {
    if (owner == nullptr || other.owner == nullptr || !::EqualSid(owner, other.owner) ||
        isProtected != other.isProtected || (dacl == nullptr) != (other.dacl == nullptr))
      return false;
    return dacl == nullptr || (dacl->AclSize == other.dacl->AclSize &&
                               std::memcmp(dacl, other.dacl, dacl->AclSize) == 0);
  }
};

int setEndOfFile(HANDLE h, std::uint64_t size) {
  FILE_END_OF_FILE_INFO end = {};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  return ::SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end) ? 0 : lastError();
}

// Seeking means nothing on a pipe or a console.
bool seekable(HANDLE h) { return ::GetFileType(h) != FILE_TYPE_PIPE && !isConsole(h); }

struct Access {
  DWORD rights, share, disposition, flags;
};

Access accessFor(OpenFor how) {
  switch (how) {
    case OpenFor::kLooking:
    case OpenFor::kLookingFolder:
    case OpenFor::kLookingThrough:
      return {FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS};
    case OpenFor::kInput:
      return {GENERIC_READ, kShareAll, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN};
    case OpenFor::kInputNoWait:
    case OpenFor::kReading:
      return {GENERIC_READ, kShareAll, OPEN_EXISTING, 0};
    case OpenFor::kWritingNoWait:
    case OpenFor::kWriting:
      return {GENERIC_WRITE, kShareAll, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL};
    case OpenFor::kWritingThrough:
      return {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
              FILE_ATTRIBUTE_NORMAL};
    case OpenFor::kCreating:
      return {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_ALWAYS,
              FILE_ATTRIBUTE_NORMAL};
    case OpenFor::kCreatingNew:
      return {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL};
    case OpenFor::kCreatingNewRead:
      // Shared for deletion: it is renamed, or removed, while open.
      return {GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_NEW,
              FILE_ATTRIBUTE_NORMAL};
  }
  return {GENERIC_READ, kShareAll, OPEN_EXISTING, 0};
}

int openFile(const std::wstring& path, OpenFor how, Handle* out) {
  const Access a = accessFor(how);
  int error =
      keep(::CreateFileW(path.c_str(), a.rights, a.share, nullptr, a.disposition, a.flags, nullptr),
           out);
  // A device such as CON opens only for reading or writing; it can still
  // be looked at with no access at all.
  if (error != 0 && error != ENOENT && a.disposition == OPEN_EXISTING &&
      (a.flags & FILE_FLAG_BACKUP_SEMANTICS) != 0)
    error = keep(::CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr),
                 out);
  return error;
}

HANDLE standardHandle(int fd);

class WindowsFileSystem : public FileSystem {
 public:
  long processId() override { return static_cast<long>(::GetCurrentProcessId()); }
  std::uint32_t effectiveUser() override { return 0; }  // owners are not numbers here

  int duplicate(int fd, Handle* out) override {
    const HANDLE from = standardHandle(fd);
    HANDLE copy = INVALID_HANDLE_VALUE;
    if (from == INVALID_HANDLE_VALUE ||
        !::DuplicateHandle(::GetCurrentProcess(), from, ::GetCurrentProcess(), &copy, 0, FALSE,
                           DUPLICATE_SAME_ACCESS))
      return from == INVALID_HANDLE_VALUE ? EBADF : lastError();
    return keep(copy, out);
  }

  bool writableDescriptor(int fd) override {
    return (fd == 1 || fd == 2) && standardHandle(fd) != INVALID_HANDLE_VALUE;
  }

  int descriptorStatus(int fd, NodeInfo* info) override {
    const HANDLE h = standardHandle(fd);
    return h == INVALID_HANDLE_VALUE ? EBADF : statusOf(h, info);
  }

  int openStart(bool, Handle*) override { return EOPNOTSUPP; }

  int openParent(const std::string& path, Handle* folder, std::string* name) override {
    const std::wstring full = fullPathName(wide(path));
    if (full.empty()) return ENOENT;
    // A device (\\.\CON, \\.\NUL) is in no folder.
    if (full.compare(0, 4, L"\\\\.\\") == 0) {
      folder->reset();
      *name = utf8(full);
      return 0;
    }
    const std::size_t cut = full.find_last_of(L'\\');
    if (cut == std::wstring::npos) return ENOENT;
    std::wstring parent = full.substr(0, cut);
    if (parent.size() == 2 && parent[1] == L':') parent += L'\\';  // a drive's root
    Handle opened;
    int error = keep(::CreateFileW(pathForSystem(parent).c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr),
                     &opened);
    NodeInfo info;
    if (error == 0) error = statusOf(handleOf(opened), &info);
    // A folder missing, or a file where a folder should be: the path is
    // not found, as the system says when it opens the whole path.
    if (error == ENOENT || (error == 0 && info.kind != NodeInfo::Kind::kFolder))
      return errorOf(ERROR_PATH_NOT_FOUND);
    if (error != 0) return error;
    folderPaths()[opened.get()] = parent;
    *folder = std::move(opened);
    *name = utf8(full.substr(cut + 1));
    if (name->empty()) *name = ".";  // a path ending in a separator: the folder itself
    return 0;
  }

  std::string nameKey(const std::string& name) override {
    // Names that differ only in case name one file.
    std::wstring text = wide(name);
    if (!text.empty())
      ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.data(),
                      static_cast<int>(text.size()), text.data(), static_cast<int>(text.size()),
                      nullptr, nullptr, 0);
    return utf8(text);
  }

  bool replacesOpenFiles() override { return false; }

  int openAt(const Handle& folder, const std::string& name, OpenFor how, unsigned,
             Handle* out) override {
    return openFile(pathIn(folder, name), how, out);
  }

  int openPath(const std::string& path, OpenFor how, unsigned, Handle* out) override {
    const std::wstring system = pathForSystem(wide(path));
    if (system.empty()) return ENOENT;
    return openFile(system, how, out);
  }

  int status(const Handle& h, NodeInfo* info) override { return statusOf(handleOf(h), info); }

  int readLink(const Handle&, std::string*) override { return EOPNOTSUPP; }
  bool processFolder(const Handle&) override { return false; }
  bool appendOnlyFolder(const Handle&) override { return false; }
  int createUnnamed(const Handle&, unsigned, Handle*) override { return EOPNOTSUPP; }
  int checkNameable(const Handle&) override { return EOPNOTSUPP; }
  int linkInto(const Handle&, const Handle&, const std::string&) override { return EOPNOTSUPP; }

  int createScratch(Handle* out) override {
    wchar_t folder[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, folder);
    if (n == 0 || n > MAX_PATH) return lastError();
    int error = EEXIST;
    for (int attempt = 0; attempt < kScratchAttempts && error == EEXIST; ++attempt) {
      const std::wstring path =
          std::wstring(folder, n) + L"examscores-" + wide(std::to_string(randomBits())) + L".tmp";
      error = keep(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr),
                   out);
    }
    return error;
  }

  int rename(const Handle& folder, const std::string& from, const std::string& to) override {
    const std::wstring source = pathIn(folder, from), target = pathIn(folder, to);
    // A file another program has open cannot be replaced, even where that
    // program allows it to be deleted: one that only reads it for a moment
    // (another run reading its JSON file back) is waited for a while.
    DWORD code = 0;
    for (int attempt = 0; attempt < kRenameAttempts; ++attempt) {
      if (attempt > 0) ::Sleep(kRenamePauseMilliseconds);
      if (::MoveFileExW(source.c_str(), target.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
      code = ::GetLastError();
      if (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) break;
    }
    return errorOf(code);
  }

  int remove(const Handle& folder, const std::string& name) override {
    return ::DeleteFileW(pathIn(folder, name).c_str()) ? 0 : lastError();
  }

  // A folder's names are written with the rename (MOVEFILE_WRITE_THROUGH):
  // there is nothing to sync.
  int syncFolder(const Handle&) override { return EINVAL; }

  int write(const Handle& file, const char* data, std::size_t size) override {
    const HANDLE h = handleOf(file);
    const DWORD code = isConsole(h) ? writeConsole(h, &consolePending()[file.get()], data, size)
                                    : writeAll(h, data, size);
    return code == 0 ? 0 : errorOf(code);
  }

  int writeAt(const Handle& file, const char* data, std::size_t size,
              std::uint64_t offset) override {
    while (size > 0) {
      OVERLAPPED at = {};
      at.Offset = static_cast<DWORD>(offset);
      at.OffsetHigh = static_cast<DWORD>(offset >> 32);
      const DWORD chunk = size > kMaxChunk ? kMaxChunk : static_cast<DWORD>(size);
      DWORD written = 0;
      if (!::WriteFile(handleOf(file), data, chunk, &written, &at)) return lastError();
      if (written == 0) return ENOSPC;
      data += written;
      size -= written;
      offset += written;
    }
    return 0;
  }

  int readAt(const Handle& file, char* buffer, std::size_t capacity, std::uint64_t offset,
             std::size_t* got) override {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    const DWORD chunk = capacity > kMaxChunk ? kMaxChunk : static_cast<DWORD>(capacity);
    if (!::ReadFile(handleOf(file), buffer, chunk, &n, &at) && ::GetLastError() != ERROR_HANDLE_EOF)
      return lastError();
    *got = n;
    return 0;
  }

  int read(const Handle& file, char* buffer, std::size_t capacity, std::size_t* got) override {
    const DWORD chunk = capacity > kMaxChunk ? kMaxChunk : static_cast<DWORD>(capacity);
    DWORD n = 0;
    if (!::ReadFile(handleOf(file), buffer, chunk, &n, nullptr)) {
      // The writer of a pipe closing it is the end of the input.
      if (::GetLastError() != ERROR_BROKEN_PIPE) return lastError();
      n = 0;
    }
    *got = n;
    return 0;
  }

  int seek(const Handle& file, std::uint64_t offset) override {
    if (!seekable(handleOf(file))) return ESPIPE;
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    return ::SetFilePointerEx(handleOf(file), to, nullptr, FILE_BEGIN) ? 0 : lastError();
  }

  int position(const Handle& file, std::uint64_t* offset) override {
    if (!seekable(handleOf(file))) return ESPIPE;
    LARGE_INTEGER zero{}, at{};
    if (!::SetFilePointerEx(handleOf(file), zero, &at, FILE_CURRENT)) return lastError();
    *offset = static_cast<std::uint64_t>(at.QuadPart);
    return 0;
  }

  int extend(const Handle& file, std::uint64_t size) override {
    const HANDLE h = handleOf(file);
    LARGE_INTEGER now{};
    if (!::GetFileSizeEx(h, &now)) return lastError();
    if (static_cast<std::uint64_t>(now.QuadPart) >= size) return 0;
    FILE_ALLOCATION_INFO room = {};
    room.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
    // A system that cannot allocate ahead (wine) only extends the file.
    if (!::SetFileInformationByHandle(h, FileAllocationInfo, &room, sizeof room)) {
      const int error = lastError();
      if (error != EOPNOTSUPP && error != EINVAL) return error;
    }
    return setEndOfFile(h, size);
  }

  int truncate(const Handle& file, std::uint64_t size) override {
    return setEndOfFile(handleOf(file), size);
  }

  int sync(const Handle& file) override {
    return ::FlushFileBuffers(handleOf(file)) ? 0 : lastError();
  }

  int close(Handle* file) override {
    forget(file->get());
    return ::CloseHandle(reinterpret_cast<HANDLE>(file->release())) ? 0 : lastError();
  }

  int copyIdentity(const Handle&, const NodeInfo& info, const Handle& to) override {
    // The new file would not be read-only.
    if ((info.mode & FILE_ATTRIBUTE_READONLY) != 0) return EACCES;
    FILE_BASIC_INFO basic = {};
    basic.FileAttributes = (info.mode & kCarriedAttributes) | FILE_ATTRIBUTE_ARCHIVE;
    return ::SetFileInformationByHandle(handleOf(to), FileBasicInfo, &basic, sizeof basic)
               ? 0
               : lastError();
  }

  bool sameAttributes(const Handle& a, const Handle& b) override {
    Rights first, second;
    return first.read(handleOf(a)) && second.read(handleOf(b)) && first.sameAs(second);
  }

  void holdStops() override { ::AcquireSRWLockExclusive(&temporaryLock); }
  void releaseStops() override { ::ReleaseSRWLockExclusive(&temporaryLock); }

  void markTemporary(const Handle* folder, const std::string* name) override {
    temporaryMarked = folder != nullptr && name != nullptr;
    markedTemporary = temporaryMarked ? pathIn(*folder, *name) : std::wstring();
  }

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

 private:
  std::uint64_t counter_ = 0;
};

HANDLE standardHandle(int fd) {
  const DWORD which = fd == 0   ? STD_INPUT_HANDLE
                      : fd == 1 ? STD_OUTPUT_HANDLE
                      : fd == 2 ? STD_ERROR_HANDLE
                                : 0;
  const HANDLE h = which != 0 ? ::GetStdHandle(which) : nullptr;
  return h == nullptr ? INVALID_HANDLE_VALUE : h;
}

}  // namespace

void closeHandleQuietly(std::intptr_t value) {
  forget(value);
  ::CloseHandle(reinterpret_cast<HANDLE>(value));
}

FileSystem& systemFileSystem() {
  static WindowsFileSystem system;
  return system;
}

// In the user's language, without the line end and final full stop the
// system's text comes with.
std::string describeSystemError(int errorNumber) {
  const DWORD code = codeOf(errorNumber);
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
  const HANDLE h = standardHandle(toError ? 2 : 1);
  if (h == INVALID_HANDLE_VALUE) return false;
  std::string pending;
  return (isConsole(h) ? writeConsole(h, &pending, text.data(), text.size())
                       : writeAll(h, text.data(), text.size())) == 0;
}
