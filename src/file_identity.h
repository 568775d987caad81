// A file's identity, which a file replacing it must carry: its owner and
// group, its mode (NodeInfo) and its attributes (file_system.h: extended
// attributes and access control lists on POSIX, owner and access control
// list on Windows). This is the one place that says so.
#ifndef EXAMSCORES_FILE_IDENTITY_H_
#define EXAMSCORES_FILE_IDENTITY_H_

#include "file_system.h"
#include "process.h"

// Gives `to` the identity of `from`, whose status is `info`, as far as the
// system lets it be set (an attribute that cannot be set one by one must
// already be equal), then reads it back: whether `to` now carries exactly
// that identity. False, too, for a file marked read-only, whose replacement
// is never made read-only.
bool carryIdentity(FileSystem& fs, Process& process, const Handle& from, const NodeInfo& info,
                   const Handle& to);

#endif  // EXAMSCORES_FILE_IDENTITY_H_
