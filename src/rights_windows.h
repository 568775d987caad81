// Windows only: a file's owner and access control list, which a file
// replacing it must carry.
#ifndef EXAMSCORES_RIGHTS_WINDOWS_H_
#define EXAMSCORES_RIGHTS_WINDOWS_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

// Sets `*bytes` to the owner of the open file `h`, whether its access
// control list is protected from its folder's, and the list, as bytes that
// are equal exactly when those are. 0, or the error number (EACCES where
// the owner cannot be read).
int rightsOf(HANDLE h, std::string* bytes);

#endif  // EXAMSCORES_RIGHTS_WINDOWS_H_
