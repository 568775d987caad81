#include "file_key.h"

#include "path_walk.h"

namespace {

// The key of the file `info` (`kind` 'f'), or of the name `name` in the
// folder `info` (`kind` 'n').
std::string identityKey(char kind, const NodeInfo& info, const std::string& name) {
  return kind + std::to_string(info.device) + ":" + std::to_string(info.inode) + "/" + name;
}

}  // namespace

std::string fileKey(const std::string& path, bool output) {
  return fileKey(&systemFileSystem(), &systemProcess(), path, output);
}

std::string fileKey(FileSystem* fs, Process* process, const std::string& path, bool output) {
  NodeInfo info;
  if (!output) {
    // An input is opened as the system resolves its path, and must exist.
    Handle h;
    if (fs->openPath(path, OpenFor::kLookingThrough, 0, &h) != 0 || fs->status(h, &info) != 0 ||
        info.kind != NodeInfo::Kind::kRegular)
      return "";
    return identityKey('f', info, "");
  }
  // An output, by the file or the name its walk reaches.
  Walked w;
  if (walkPath(*fs, *process, path, &w) != 0) return "";
  switch (w.kind) {
    case Walked::Kind::kDescriptor:
      if (fs->descriptorStatus(w.descriptor, &info) != 0) return "";
      return info.kind == NodeInfo::Kind::kRegular ? identityKey('f', info, "") : "";
    case Walked::Kind::kExisting:
      return identityKey('f', w.info, "");
    case Walked::Kind::kNew:
      if (fs->status(w.folder, &info) != 0) return "";
      return identityKey('n', info, fs->nameKey(w.name));
    case Walked::Kind::kReopen:
    case Walked::Kind::kOther:
    case Walked::Kind::kProcess:
      return "";
  }
  return "";
}
