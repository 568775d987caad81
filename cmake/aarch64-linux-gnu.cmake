# Cross build for 64-bit ARM Linux.
set(EXAMSCORES_CROSS_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-linux-cross.cmake)
