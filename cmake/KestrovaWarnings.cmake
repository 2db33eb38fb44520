# kestrova_warnings: the warning flags of every target of ours. The rule of
# cmake/KestrovaTargets.cmake links it PRIVATE, so the flags reach our sources
# and never a user of a library. KESTROVA_WERROR=ON (CI) makes every warning an
# error. GCC (MinGW-w64 for Windows included) and Clang are the compilers this
# project builds with.
add_library(kestrova_warnings INTERFACE)
target_compile_options(kestrova_warnings INTERFACE
  -Wall -Wextra -Wpedantic
  $<$<BOOL:${KESTROVA_WERROR}>:-Werror>)
