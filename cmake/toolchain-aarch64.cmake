# 64-bit Arm (little-endian): Debian's g++-aarch64-linux-gnu and qemu-user.
set(WAVIO_CROSS_TRIPLET aarch64-linux-gnu)
set(WAVIO_CROSS_PROCESSOR aarch64)
set(WAVIO_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
