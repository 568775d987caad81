// Linux only: the capabilities the kernel looks for in the first user
// namespace (to list trusted.* attributes, to link a file by its
// descriptor), where one held in a user namespace of its own counts for
// nothing.
#ifndef EXAMSCORES_CAPABILITIES_LINUX_H_
#define EXAMSCORES_CAPABILITIES_LINUX_H_

// Whether the process holds `capability` (CAP_SYS_ADMIN...) in the first
// user namespace. Learnt at the first call, since the tool never changes
// its capabilities; false where they cannot be read.
bool capableInFirstUserNamespace(int capability);

#endif  // EXAMSCORES_CAPABILITIES_LINUX_H_
