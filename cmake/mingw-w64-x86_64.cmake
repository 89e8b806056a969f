# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (the posix-threads flavour, which has
# std::thread); the programs and tests then run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Libraries and headers come from MinGW's own tree and from the prefixes we built for Windows
# (given in CMAKE_PREFIX_PATH), never from the host: Linux headers would shadow MinGW's.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads only those prefixes' .pc files, never the host's.
set(velmo_pc_dirs "")
foreach(prefix IN LISTS CMAKE_PREFIX_PATH)
  list(APPEND velmo_pc_dirs "${prefix}/lib/pkgconfig")
endforeach()
list(JOIN velmo_pc_dirs ":" velmo_pc_dirs)
set(ENV{PKG_CONFIG_LIBDIR} "${velmo_pc_dirs}")
set(ENV{PKG_CONFIG_PATH} "")

# Tests, and gtest's discovery at build time, run the programs through Wine's 64-bit loader.
find_program(VELMO_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(VELMO_WINE64 NAMES wine64 wine)
if(VELMO_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELMO_WINE64})
endif()
