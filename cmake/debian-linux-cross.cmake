# The common part of the Linux cross builds with Debian's cross compilers:
# the including toolchain file sets EXAMSCORES_CROSS_PROCESSOR (aarch64,
# s390x), and the tests run under qemu-user with the target's libraries.
set(triple ${EXAMSCORES_CROSS_PROCESSOR}-linux-gnu)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${EXAMSCORES_CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${triple}-gcc)  # GoogleTest's project asks for C too
set(CMAKE_CXX_COMPILER ${triple}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# A build may name its own (scripts/test-cross links statically and runs
# qemu without -L, whose prefix would also stand in for "/").
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${EXAMSCORES_CROSS_PROCESSOR} -L /usr/${triple})
endif()
