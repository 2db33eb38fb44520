# kestrova_warnings: the warning flags of every target of ours. The rule of
# cmake/KestrovaTargets.cmake links it PRIVATE, so the flags reach our sources
# and never a user of a library. KESTROVA_WERROR=ON (CI) makes every warning an error. MSVC (a
# Windows developer's build) gets its own spelling of the same, and reads the
# sources as UTF-8, as GCC and Clang do.
add_library(kestrova_warnings INTERFACE)
if(MSVC)
  target_compile_options(kestrova_warnings INTERFACE
    /W4 /permissive- /utf-8
    $<$<BOOL:${KESTROVA_WERROR}>:/WX>)
else()
  target_compile_options(kestrova_warnings INTERFACE
    -Wall -Wextra -Wpedantic
    $<$<BOOL:${KESTROVA_WERROR}>:-Werror>)
endif()
