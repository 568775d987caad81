/*
 * Reads a file's owner and access list in one call and flattens them into a string: the owner's
 * SID, '1' or '0' for protection, then the raw list.
 */
#include "rights_windows.h"

// aclapi.h needs windows.h first.
#include <aclapi.h>

#include <cerrno>

#include "error_codes_windows.h"

int rightsOf(HANDLE h, std::string* bytes) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  const DWORD code =
      ::GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                        &owner, nullptr, &dacl, nullptr, &descriptor);
  if (code != ERROR_SUCCESS) return errorOf(code);
  int error = EACCES;
  if (owner != nullptr) {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(descriptor, &control, &revision);
    // `owner` and `dacl` point into `descriptor`, so their bytes are copied before LocalFree()
    // releases it.
    bytes->assign(static_cast<const char*>(owner), ::GetLengthSid(owner));
    *bytes += (control & SE_DACL_PROTECTED) != 0 ? '1' : '0';
    // A null list adds nothing, while an empty one still adds its header.
    if (dacl != nullptr) bytes->append(reinterpret_cast<const char*>(dacl), dacl->AclSize);
    error = 0;
  }
  ::LocalFree(descriptor);
  return error;
}
