# Cross build for 64-bit Windows with Debian's mingw-w64 (posix thread model, for std::thread and
# std::mutex). Tests and tools built by this toolchain run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every build type links: without this header, a build that leaves an inline call uninlined (no
# optimisation, as with no build type or Debug) fails on a second definition of
# std::type_info::operator== next to libstdc++.a's (the header says why).
set(CMAKE_CXX_FLAGS_INIT "-include ${CMAKE_CURRENT_LIST_DIR}/../kelto/win/type_info_equality.hpp")

# The runtime libraries are linked in, so that the executable imports only system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# What a player downloads: optimised for size, each function and datum in a section of its own so
# that the linker drops what nothing reaches, and stripped. The statically linked C++ runtime is most
# of the image; this keeps the executable near 1.4 MB instead of 3.9 MB. (CMake would append its own
# "-O3" to a *_INIT value, so the cache entries are set here, before its defaults.)
set(CMAKE_C_FLAGS_RELEASE "-Os -DNDEBUG -ffunction-sections -fdata-sections" CACHE STRING
    "Flags used by the C compiler during Release builds.")
set(CMAKE_CXX_FLAGS_RELEASE "-Os -DNDEBUG -ffunction-sections -fdata-sections" CACHE STRING
    "Flags used by the C++ compiler during Release builds.")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s -Wl,--gc-sections")
set(CMAKE_SHARED_LINKER_FLAGS_RELEASE_INIT "-s -Wl,--gc-sections")
set(CMAKE_EXE_LINKER_FLAGS_MINSIZEREL_INIT "-s")

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
