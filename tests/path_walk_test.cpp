// The walk of a path, as a table of paths and what each leads to: the
// kind of end reached, and its last name, or the error opening it meets.
#include "path_walk.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

const char* kindName(Walked::Kind kind) {
  switch (kind) {
    case Walked::Kind::kDescriptor:
      return "descriptor";
    case Walked::Kind::kReopen:
      return "reopen";
    case Walked::Kind::kNew:
      return "new";
    case Walked::Kind::kExisting:
      return "existing";
    case Walked::Kind::kOther:
      return "other";
    case Walked::Kind::kProcess:
      return "process";
  }
  return "?";
}

class PathWalk : public ScratchTest {
 protected:
  // "KIND NAME" (the descriptor's number for a descriptor), or the error's
  // text.
  std::string outcome(const std::string& path) {
    Walked w;
    if (const int error = walkPath(systemFileSystem(), systemProcess(), path, &w))
      return std::strerror(error);
    const bool numbered = w.kind == Walked::Kind::kDescriptor || w.kind == Walked::Kind::kReopen;
    return std::string(kindName(w.kind)) + " " + (numbered ? std::to_string(w.descriptor) : w.name);
  }
};

struct Case {
  std::string path;  // in the scratch folder, unless absolute
  std::string outcome;
};

TEST_F(PathWalk, EachPathLeadsWhereTheSystemWouldOpenIt) {
  std::filesystem::create_directories(path("dir/sub"));
  writeBytes(path("dir/file.txt"), "x");
  std::vector<Case> cases = {
      {"dir/new.txt", "new new.txt"},
      {"dir/file.txt", "existing file.txt"},
      {"dir/./sub/../file.txt", "existing file.txt"},
      {"dir/sub", "other sub"},
      {"dir/", "other ."},
  };
#if !defined(_WIN32)
  std::filesystem::create_symlink("file.txt", path("dir/alias"));
  std::filesystem::create_directory_symlink("dir", path("dirlink"));
  std::filesystem::create_symlink("loop", path("loop"));
  std::filesystem::create_symlink("/dev/stdout", path("out"));
  const int readOnly = ::open(path("dir/file.txt").c_str(), O_RDONLY);
  const int writable = ::open(path("dir/file.txt").c_str(), O_WRONLY);
  ASSERT_GE(readOnly, 0);
  ASSERT_GE(writable, 0);
  const int folder = ::open(path("dir").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  std::filesystem::create_symlink("nowhere", path("dangling"));
  // A link another user planted in a sticky world-writable folder is
  // refused, at its end as on the way; the caller's own is followed.
  std::filesystem::create_directory(path("shared"));
  ASSERT_EQ(::chmod(path("shared").c_str(), 01777), 0);
  std::filesystem::create_symlink(path("dir/file.txt"), path("shared/planted"));
  std::filesystem::create_symlink(path("dir"), path("shared/planted-folder"));
  std::filesystem::create_symlink(path("dir/file.txt"), path("shared/own"));
  const bool planted = ::geteuid() == 0 &&
                       ::lchown(path("shared/planted").c_str(), 65534, 65534) == 0 &&
                       ::lchown(path("shared/planted-folder").c_str(), 65534, 65534) == 0;
  const std::string r = std::to_string(readOnly), w = std::to_string(writable);
  cases.insert(cases.end(), {
                                {"dir/file.txt/x", std::strerror(ENOTDIR)},
                                {"missing/x", std::strerror(ENOENT)},
                                {"dir/alias", "existing file.txt"},
                                {"dirlink/sub/../new.txt", "new new.txt"},
                                {"dirlink/alias", "existing file.txt"},
                                {"loop", std::strerror(ELOOP)},
                                {"out", "descriptor 1"},
                                {"/dev/null", "other null"},
                                {"/dev/fd/" + w, "descriptor " + w},
                                {"/proc/self/fd/" + w, "descriptor " + w},
                                {"/dev/fd/" + r, "reopen " + r},
                                {"/proc/thread-self/fd/" + r, "reopen " + r},
                                {"/proc/self/cwd", "process cwd"},
                                // Links in /proc on the way, followed by the kernel.
                                {"/proc/self/root" + path("dir/file.txt"), "existing file.txt"},
                                {"/proc/self/fd/" + std::to_string(folder) + "/sub/../file.txt",
                                 "existing file.txt"},
                                {"dir/file.txt/", std::strerror(ENOTDIR)},
                                {"dangling", "new nowhere"},
                                {"shared/own", "existing file.txt"},
                            });
  if (planted)
    cases.insert(cases.end(), {{"shared/planted", std::strerror(EACCES)},
                               {"shared/planted-folder/file.txt", std::strerror(EACCES)}});
#endif
  for (const Case& c : cases) {
    const std::string p = c.path.front() == '/' ? c.path : path(c.path);
    EXPECT_EQ(outcome(p), c.outcome) << c.path;
  }
  EXPECT_EQ(outcome(""), std::strerror(ENOENT)) << "an empty path";
#if !defined(_WIN32)
  ::close(readOnly);
  ::close(writable);
  ::close(folder);
#endif
}

}  // namespace
