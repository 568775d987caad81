// Which paths name the same file, before any of them is written.
#ifndef EXAMSCORES_FILE_KEY_H_
#define EXAMSCORES_FILE_KEY_H_

#include <string>

#include "file_system.h"
#include "process.h"

// What `path` names, as a key equal to another path's key exactly when
// both name the same file: an existing regular file by its identity; when
// `output` is set, a name with no file yet by its folder's identity and its
// final name after links (on Windows the name the system opens, in upper
// case), found by the same walk as the output's. Empty for what is not a
// file (a device, a terminal, a FIFO) or cannot be told.
std::string fileKey(const std::string& path, bool output);
std::string fileKey(FileSystem* fs, Process* process, const std::string& path, bool output);

#endif  // EXAMSCORES_FILE_KEY_H_
