# Cross-compiling for 64-bit Windows with MinGW-w64 from Debian
# (g++-mingw-w64-x86-64). The posix-threads variant of the compilers is taken
# when installed: std::thread and std::mutex need it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triple x86_64-w64-mingw32)
foreach(lang_tool C:gcc CXX:g++)
  string(REPLACE ":" ";" pair ${lang_tool})
  list(GET pair 0 lang)
  list(GET pair 1 tool)
  find_program(CMAKE_${lang}_COMPILER NAMES ${triple}-${tool}-posix ${triple}-${tool} REQUIRED)
endforeach()
find_program(CMAKE_RC_COMPILER NAMES ${triple}-windres)

# Programs carry the C++, GCC and thread runtimes inside them, so they run on a
# Windows machine (and under Wine) without MinGW's DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Release at -O2, as Debian builds its packages: at -O3 GCC 12 warns falsely
# about overlapping copies inside libstdc++'s std::string (-Wrestrict, GCC bug
# 105329), which warnings-as-errors would turn into a failed build.
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Release flags (C++)")
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Release flags (C)")

# Headers and libraries from the MinGW-w64 sysroot only, and from Qt for
# Windows where one is given (scripts/windows-qt prints its folder); programs
# from the host.
set(KESTROVA_WINDOWS_QT "" CACHE PATH "Qt for Windows (the folder scripts/windows-qt prints)")
set(CMAKE_FIND_ROOT_PATH /usr/${triple} ${KESTROVA_WINDOWS_QT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows programs built here can run under Wine where it is installed.
find_program(KESTROVA_WINE NAMES wine64 wine)
if(KESTROVA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KESTROVA_WINE})
endif()
