# Cross builds with Debian's cross compilers (g++-<triplet>), run under qemu-user. The toolchain
# files set WAVIO_CROSS_TRIPLET, WAVIO_CROSS_PROCESSOR and WAVIO_CROSS_QEMU before including this.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${WAVIO_CROSS_PROCESSOR})
set(CMAKE_CXX_COMPILER ${WAVIO_CROSS_TRIPLET}-g++)

# Headers, libraries and packages come from the target's tree only, never from the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${WAVIO_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests (and test discovery) run the target's programs through the emulator, which finds the
# target's C and C++ runtime under its tree.
set(CMAKE_CROSSCOMPILING_EMULATOR ${WAVIO_CROSS_QEMU} -L /usr/${WAVIO_CROSS_TRIPLET})
