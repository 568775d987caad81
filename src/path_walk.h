// A path walked a name at a time, as the kernel would resolve it, but with
// the rule on links that a shared folder needs applied at every step:
// - each name is opened without following a link; a link is judged, and
//   followed by its text, but one in a sticky world-writable folder that
//   belongs to neither the caller nor the folder's owner is refused, at any
//   step, whatever the system's own setting;
// - a link in /proc (a process's open file, working folder or root) is
//   followed by the kernel, never by its text, on the way as at the end;
// - the folders up to the last name are first opened in one call that
//   refuses any link; with no link on the way there is no rule to apply,
//   and on any failure of that call the path is walked a name at a time;
// - once walked, a folder is used only through its handle;
// - a path naming one of the process's descriptors (/dev/fd/N and the like)
//   is that descriptor, never a path to walk;
// - a link with nothing at its end leads to the name its text gives, which
//   > would create; a path ending in a slash names a folder or fails with
//   ENOTDIR.
// On a system that resolves paths itself (Windows) the walk is the folder
// of the path the system would open and its last name.
#ifndef EXAMSCORES_PATH_WALK_H_
#define EXAMSCORES_PATH_WALK_H_

#include <string>

#include "file_system.h"
#include "process.h"

// What a path leads to, once walked.
struct Walked {
  enum class Kind {
    kDescriptor,  // `descriptor`, a writable descriptor of the process
    kReopen,      // `text`, a descriptor path left to the system to open
    kNew,         // no file yet: `name` in `folder`
    kExisting,    // a regular file: `name` in `folder`, with status `info`
    kOther,       // a folder, device, FIFO, socket or terminal: `name` in `folder`, `info`
    kProcess      // a process's open file (a link in /proc): `name` in `folder`
  };
  Kind kind = Kind::kNew;
  int descriptor = -1;
  std::string text;
  Handle folder;  // for reading where the caller may, else only to look at it
  std::string name;
  NodeInfo info;
};

// What an open after the walk meets where the name no longer leads to
// what was looked at (another user's move): the path is walked again, up
// to kLooks times in all, and then given up with EAGAIN. Never an error
// number.
constexpr int kChangedSinceLooked = -1;
constexpr int kLooks = 3;

// Walks `path`. Returns 0 and fills `*w`, or the error number opening the
// path would meet: EACCES for a link that may not be followed, ELOOP past
// 40 links, ENOTDIR, ENOENT for a missing folder on the way, or the
// system's own.
int walkPath(FileSystem& fs, Process& process, const std::string& path, Walked* w);

#endif  // EXAMSCORES_PATH_WALK_H_
