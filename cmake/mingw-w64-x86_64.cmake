# Cross-builds 64-bit Windows programs on Debian with MinGW-w64 (package
# g++-mingw-w64-x86-64-posix: the POSIX thread model, which std::thread needs).
# The header-only packages the build needs (nlohmann-json, Boost) are Debian's
# host packages, outside the cross root, so a bare
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# does not find them. scripts/test-windows.sh stages them in
# build-windows/headers (their headers and CMake files only, not /usr/include
# as a whole), passes them in with -Dnlohmann_json_DIR and -DBoost_INCLUDE_DIR,
# configures, builds and then runs the tests under wine; use it, or copy its
# configure line.
# Tests run under wine when it is found (CMAKE_CROSSCOMPILING_EMULATOR).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingwTriple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingwTriple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingwTriple}-g++-posix)
set(CMAKE_RC_COMPILER ${mingwTriple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${mingwTriple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ runtime and the thread library linked in, so every .exe runs on its
# own without MinGW's DLLs next to it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    find_program(ARENA_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
    if(ARENA_WINE)
        set(CMAKE_CROSSCOMPILING_EMULATOR ${ARENA_WINE})
    endif()
endif()
