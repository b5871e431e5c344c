# The encoder library and its tests for 32-bit x86 Linux, built on a 64-bit
# machine (gcc-multilib); CTest runs the programs under qemu-i386.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386)
set(ORIEL_GTEST_SOURCE /usr/src/googletest CACHE PATH "")
set(ORIEL_WITH_FFMPEG OFF CACHE BOOL "")
