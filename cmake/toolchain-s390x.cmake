# IBM Z (big-endian): Debian's g++-s390x-linux-gnu and qemu-user.
set(WAVIO_CROSS_TRIPLET s390x-linux-gnu)
set(WAVIO_CROSS_PROCESSOR s390x)
set(WAVIO_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
