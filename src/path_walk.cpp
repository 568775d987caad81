#include "path_walk.h"

#include <deque>

namespace {

constexpr int kMaxLinks = 40;  // as the kernel follows in one path
constexpr std::uint32_t kSticky = 01000, kOthersWrite = 0002;

// The number that `text` is wholly made of, or -1.
long numberOf(std::string_view text) {
  if (text.empty() || text.size() > 9) return -1;
  long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// The descriptor of process `pid` that `path` names (/dev/stdin,
// /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N,
// /proc/thread-self/fd/N, /proc/PID/fd/N, /proc/PID/task/PID/fd/N); -1 for
// any other path.
int namedDescriptor(const std::string& path, long pid) {
  if (path == "/dev/stdin") return 0;
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  const std::string own = "/proc/" + std::to_string(pid);
  for (const std::string& prefix : {std::string("/dev/fd/"), std::string("/proc/self/fd/"),
                                    std::string("/proc/thread-self/fd/"), own + "/fd/",
                                    own + "/task/" + std::to_string(pid) + "/fd/"}) {
    if (path.compare(0, prefix.size(), prefix) == 0)
      return static_cast<int>(numberOf(std::string_view(path).substr(prefix.size())));
  }
  return -1;
}

// The names of `path` in order; a final "." stands for a path ending in a
// slash, which must name a folder.
std::deque<std::string> namesOf(const std::string& path) {
  std::deque<std::string> names;
  for (std::size_t at = 0; at <= path.size();) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    if (end > at) names.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  if (names.empty() || path.back() == '/') names.push_back(".");
  return names;
}

// The folder that holds the last of `names`, as a path from the root
// (`absolute`) or the working folder.
std::string folderPart(bool absolute, const std::deque<std::string>& names) {
  std::string folder = absolute ? "/" : "";
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    if (i > 0) folder += '/';
    folder += names[i];
  }
  return folder.empty() ? "." : folder;
}

// One walk: the folder reached so far and the names still to take.
class PathWalk {
 public:
  PathWalk(FileSystem& fs, Process& process, Walked* w)
      : fs_(fs), pid_(process.processId()), caller_(process.effectiveUser()), w_(w) {}

  int run(const std::string& path) {
    if (path.empty()) return ENOENT;
    if (const int error = start(path)) return error;
    while (!done_) {
      if (rest_.empty()) return ENOENT;  // not reached: the last name ends the walk
      std::string name = std::move(rest_.front());
      rest_.pop_front();
      if (const int error = step(std::move(name))) return error;
    }
    return 0;
  }

 private:
  // Where the walk starts: a descriptor (done), the folder of the path the
  // system resolves, the folders opened in one call, or the root or
  // working folder.
  int start(const std::string& path) {
    if (fs_.resolvesPaths()) {
      std::string last;
      if (const int error = fs_.openParent(path, &folder_, &last)) return error;
      rest_.push_back(std::move(last));
      return 0;
    }
    if (const int fd = namedDescriptor(path, pid_); fd >= 0) {
      toDescriptor(fd, path);
      return 0;
    }
    const bool absolute = path.front() == '/';
    rest_ = namesOf(path);
    if (openFoldersInOneCall(folderPart(absolute, rest_)) == 0) {
      // No link up to the last name: no rule to apply on the way.
      rest_.erase(rest_.begin(), rest_.end() - 1);
      return 0;
    }
    if (absolute && rest_.size() > 1 &&
        fs_.openPath("/" + rest_.front(), OpenFor::kLookingFolder, 0, &folder_) == 0) {
      // The root is no link: a path from it starts at its first folder.
      rest_.pop_front();
      return 0;
    }
    return fs_.openStart(absolute, &folder_);
  }

  // For reading where the caller may, so that the folder's flags are read
  // and it is synced through this handle; else to look at it.
  int openFoldersInOneCall(const std::string& folders) {
    const int error = fs_.openFolderWithoutLinks(folders, OpenFor::kReadingFolder, &folder_);
    if (error != EACCES) return error;
    return fs_.openFolderWithoutLinks(folders, OpenFor::kLookingFolder, &folder_);
  }

  // Takes `name`, the next name of the path, from the folder reached.
  int step(std::string name) {
    const bool last = rest_.empty();
    if (name == "." && !last) return 0;
    Handle node;
    // A folder on the way, the usual case, in one call.
    if (!last && fs_.openAt(folder_, name, OpenFor::kLookingFolder, 0, &node) == 0) {
      folder_ = std::move(node);
      return 0;
    }
    // The last name, the usual end, looked at by name; a link opened, so
    // that the text read is that of the link judged.
    NodeInfo info;
    int error = last ? fs_.statusAt(folder_, name, &info) : 0;
    if (error == 0 && (!last || info.kind == NodeInfo::Kind::kLink)) {
      error = fs_.openAt(folder_, name, OpenFor::kLooking, 0, &node);
      if (error == 0) error = fs_.status(node, &info);
    }
    if (error == ENOENT && last) return end(Walked::Kind::kNew, std::move(name), NodeInfo());
    if (error != 0) return error;
    if (info.kind == NodeInfo::Kind::kLink) return followLink(node, info, std::move(name), last);
    if (!last) {
      if (info.kind != NodeInfo::Kind::kFolder) return ENOTDIR;
      folder_ = std::move(node);
      return 0;
    }
    const bool regular = info.kind == NodeInfo::Kind::kRegular;
    return end(regular ? Walked::Kind::kExisting : Walked::Kind::kOther, std::move(name), info);
  }

  // The link `node` named `name`, with status `info`: refused, left to the
  // system (a process's open file), or followed by its text.
  int followLink(const Handle& node, const NodeInfo& info, std::string name, bool last) {
    if (++links_ > kMaxLinks) return ELOOP;
    if (!mayFollow(info)) return EACCES;
    if (fs_.processFolder(folder_)) {
      // A link the kernel makes (a process's open file, working folder or
      // root, perhaps deleted or in another mount namespace): its text is
      // never a path to take, and the kernel follows it. At the end the
      // system opens what it leads to; on the way, the folder it names.
      if (last) return end(Walked::Kind::kProcess, std::move(name), NodeInfo());
      Handle folder;
      if (const int error = fs_.openAt(folder_, name, OpenFor::kLookingFolderThrough, 0, &folder))
        return error;
      folder_ = std::move(folder);
      return 0;
    }
    std::string text;
    if (const int error = fs_.readLink(node, &text)) return error;
    if (text.empty()) return ENOENT;
    std::string target = text;
    for (const std::string& r : rest_) target += "/" + r;
    if (const int fd = namedDescriptor(target, pid_); fd >= 0) {
      toDescriptor(fd, target);
      return 0;
    }
    std::deque<std::string> more = namesOf(text);
    rest_.insert(rest_.begin(), more.begin(), more.end());
    return text.front() == '/' ? fs_.openStart(true, &folder_) : 0;
  }

  // Whether the link `link` in the folder reached may be followed: not one
  // in a sticky world-writable folder owned by neither the caller nor the
  // folder's owner, which another user may have planted there.
  bool mayFollow(const NodeInfo& link) {
    NodeInfo dir;
    if (fs_.status(folder_, &dir) != 0) return false;
    const bool shared = (dir.mode & kSticky) != 0 && (dir.mode & kOthersWrite) != 0;
    return !shared || link.owner == caller_ || link.owner == dir.owner;
  }

  void toDescriptor(int fd, const std::string& text) {
    // A descriptor that is not open for writing is opened anew, as the
    // shell's > would.
    w_->kind = fs_.writableDescriptor(fd) ? Walked::Kind::kDescriptor : Walked::Kind::kReopen;
    w_->descriptor = fd;
    w_->text = text;
    done_ = true;
  }

  int end(Walked::Kind kind, std::string name, const NodeInfo& info) {
    w_->kind = kind;
    w_->folder = std::move(folder_);
    w_->name = std::move(name);
    w_->info = info;
    done_ = true;
    return 0;
  }

  FileSystem& fs_;
  const long pid_;
  const std::uint32_t caller_;
  Walked* w_;
  Handle folder_;
  std::deque<std::string> rest_;
  int links_ = 0;
  bool done_ = false;
};

}  // namespace

int walkPath(FileSystem& fs, Process& process, const std::string& path, Walked* w) {
  return PathWalk(fs, process, w).run(path);
}
