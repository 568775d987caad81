// The file primitives on Windows. Paths and arguments are UTF-8 inside the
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
// by volume serial number and file index. The "mode" of NodeInfo is the
// attributes a file carries (hidden, system, not indexed), and its
// read-only mark is readOnly; attributes() gives the owner and access
// control list, which cannot be set one by one here: an access control
// list set on a file may not give the same rights (wine widens a 0644 file
// to 0775), so a new file keeps the one its folder hands down.
//
// Errors: the failures the policy tells apart are given as the errno value
// it knows (ENOENT, EEXIST, EACCES, EBUSY, ENOSPC, EOPNOTSUPP, EINVAL,
// ESPIPE);
// every other one as kWindowsCode with the system's own code, and
// describeSystemError() (process.h) gives the text of Windows for either.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// ntsecapi.h needs windows.h first.
#include <ntsecapi.h>  // RtlGenRandom, the system's random bytes

#include <cerrno>
#include <cstring>
#include <map>

#include "error_codes_windows.h"
#include "file_system.h"
#include "long_path_windows.h"
#include "rights_windows.h"
#include "standard_handles_windows.h"
#include "text_windows.h"

namespace {

constexpr DWORD kMaxChunk = DWORD{1} << 30;  // one ReadFile or WriteFile at most
constexpr int kScratchAttempts = 100;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The attributes a replacement must carry, and which tell files apart as
// the mode does on POSIX systems.
constexpr DWORD kCarriedAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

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
  info->readOnly = (got.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  info->size = (std::uint64_t{got.nFileSizeHigh} << 32) | got.nFileSizeLow;
  info->links = got.nNumberOfLinks;
  return 0;
}

int setEndOfFile(HANDLE h, std::uint64_t size) {
  FILE_END_OF_FILE_INFO end = {};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  return ::SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end) ? 0 : lastError();
}

// Reads up to `capacity` bytes of `h`, from `*offset` where given (else at
// its position), into `buffer`, setting `*got`: 0 at the end of a file, and
// where the writer of a pipe has closed it. 0, or the error number.
int readSome(HANDLE h, char* buffer, std::size_t capacity, const std::uint64_t* offset,
             std::size_t* got) {
  OVERLAPPED from = {};
  if (offset != nullptr) {
    from.Offset = static_cast<DWORD>(*offset);
    from.OffsetHigh = static_cast<DWORD>(*offset >> 32);
  }
  const DWORD chunk = capacity > kMaxChunk ? kMaxChunk : static_cast<DWORD>(capacity);
  DWORD n = 0;
  if (!::ReadFile(h, buffer, chunk, &n, offset != nullptr ? &from : nullptr)) {
    const DWORD code = ::GetLastError();
    if (code != ERROR_HANDLE_EOF && code != ERROR_BROKEN_PIPE) return errorOf(code);
    n = 0;
  }
  *got = n;
  return 0;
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
    case OpenFor::kLookingFolderThrough:
    case OpenFor::kReadingFolder:
      return {FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS};
    case OpenFor::kInput:
      return {GENERIC_READ, kShareAll, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN};
    case OpenFor::kInputNoWait:
    case OpenFor::kReadingNoFollowNoWait:
      return {GENERIC_READ, kShareAll, OPEN_EXISTING, 0};
    case OpenFor::kWritingNoFollowNoWait:
    case OpenFor::kWritingNoFollow:
      return {GENERIC_WRITE, kShareAll, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL};
    case OpenFor::kWritingThrough:
      return {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
              FILE_ATTRIBUTE_NORMAL};
    case OpenFor::kCreatingNew:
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

// Random bits for a scratch file's name.
std::uint64_t randomBits(int attempt) {
  std::uint64_t random = 0;
  if (::RtlGenRandom(&random, sizeof random)) return random;
  return (::GetTickCount64() ^ (std::uint64_t{::GetCurrentProcessId()} << 40) ^
          static_cast<std::uint64_t>(attempt)) *
         0x9E3779B97F4A7C15ULL;
}

class WindowsFileSystem : public FileSystem {
 public:
  bool resolvesPaths() override { return true; }
  bool replacesOpenFiles() override { return false; }
  bool listsEveryAttribute() override { return true; }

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
  int openFolderWithoutLinks(const std::string&, OpenFor, Handle*) override { return ENOSYS; }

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

  int statusAt(const Handle& folder, const std::string& name, NodeInfo* info) override {
    Handle node;
    if (const int error = openAt(folder, name, OpenFor::kLooking, 0, &node)) return error;
    return status(node, info);
  }

  int readLink(const Handle&, std::string*) override { return EOPNOTSUPP; }
  bool processFolder(const Handle&) override { return false; }
  int appendOnlyFolder(const Handle&, bool* appendOnly) override {
    *appendOnly = false;
    return EOPNOTSUPP;
  }
  int createUnnamed(const Handle&, unsigned, Handle*) override { return EOPNOTSUPP; }
  int checkNameable(const Handle&) override { return EOPNOTSUPP; }
  int linkInto(const Handle&, const Handle&, const std::string&) override { return EOPNOTSUPP; }

  int createScratch(Handle* out) override {
    wchar_t folder[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, folder);
    if (n == 0 || n > MAX_PATH) return lastError();
    int error = EEXIST;
    for (int attempt = 0; attempt < kScratchAttempts && error == EEXIST; ++attempt) {
      const std::wstring path = std::wstring(folder, n) + L"examscores-" +
                                wide(std::to_string(randomBits(attempt))) + L".tmp";
      error = keep(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr),
                   out);
    }
    return error;
  }

  int rename(const Handle& folder, const std::string& from, const std::string& to) override {
    return ::MoveFileExW(pathIn(folder, from).c_str(), pathIn(folder, to).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : lastError();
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
    const DWORD code = writeAll(handleOf(file), data, size, &offset);
    return code == 0 ? 0 : errorOf(code);
  }

  int readAt(const Handle& file, char* buffer, std::size_t capacity, std::uint64_t offset,
             std::size_t* got) override {
    return readSome(handleOf(file), buffer, capacity, &offset, got);
  }

  int read(const Handle& file, char* buffer, std::size_t capacity, std::size_t* got) override {
    return readSome(handleOf(file), buffer, capacity, nullptr, got);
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

  int waitOnWrites(const Handle&) override { return 0; }

  int setOwner(const Handle&, std::uint32_t, std::uint32_t) override { return EOPNOTSUPP; }

  int setMode(const Handle& file, std::uint32_t mode) override {
    FILE_BASIC_INFO basic = {};
    basic.FileAttributes = (mode & kCarriedAttributes) | FILE_ATTRIBUTE_ARCHIVE;
    return ::SetFileInformationByHandle(handleOf(file), FileBasicInfo, &basic, sizeof basic)
               ? 0
               : lastError();
  }

  int attributes(const Handle& file, Attributes* out) override {
    std::string rights;
    if (const int error = rightsOf(handleOf(file), &rights)) return error;
    *out = {{"rights", rights}};
    return 0;
  }

  int setAttribute(const Handle&, const std::string&, const std::string&) override {
    return EOPNOTSUPP;
  }
  int removeAttribute(const Handle&, const std::string&) override { return EOPNOTSUPP; }
};

}  // namespace

void closeHandleQuietly(std::intptr_t value) {
  forget(value);
  ::CloseHandle(reinterpret_cast<HANDLE>(value));
}

FileSystem& systemFileSystem() {
  static WindowsFileSystem system;
  return system;
}
