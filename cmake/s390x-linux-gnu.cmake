# Cross build for big-endian IBM Z (s390x) Linux.
set(EXAMSCORES_CROSS_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-linux-cross.cmake)
