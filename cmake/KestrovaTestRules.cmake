# What every test executable shares, whatever its framework (QtTest in
# cmake/KestrovaTest.cmake, GoogleTest in cmake/KestrovaGTest.cmake).

# kestrova_test_folder(<name> <out-var>)
# The naming rule: a test in tests/<folder> is named tst_<folder>_<subject> (a
# nested folder's slashes become underscores). Stops the configure on a name
# that breaks it and sets <out-var> to the folder, which each test carries as
# its label.
function(kestrova_test_folder name out_var)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" folder "${folder}")
  if(NOT name MATCHES "^tst_${folder}_[a-z0-9_]+$")
    message(FATAL_ERROR "${name}: a test in tests/${folder} is named tst_${folder}_<subject>")
  endif()
  set(${out_var} ${folder} PARENT_SCOPE)
endfunction()

# kestrova_register_test(<name> <folder> [COMMAND <command...>] [TIMEOUT <s>]
#                        [LABELS <labels...>] [SKIP_RETURN_CODE <code>])
# Registers one CTest test, labelled with its folder (and LABELS), 120 s
# unless told, with Qt's offscreen platform: no test opens a window on the
# display it runs beside (the end-to-end tests pick their own display). It runs
# the executable <name> unless a COMMAND (a script, a launcher) is given. A
# cross build runs the executable through CMAKE_CROSSCOMPILING_EMULATOR, after
# the emulator's prefix is made (tests/CMakeLists.txt); a COMMAND brings its
# own.
set(KESTROVA_WINE_FONT_DIR /usr/share/fonts/truetype/liberation CACHE PATH
    "The faces the offscreen platform reads under Wine (fonts-liberation)")

# Under Wine, where the DLLs a Qt program loads lie: Qt's own, and the MinGW
# runtime Qt's DLLs import (the programs of ours link it statically).
set(kestrova_wine_dll_path)
if(WIN32 AND CMAKE_CROSSCOMPILING_EMULATOR AND QT6_INSTALL_PREFIX)
  foreach(dll libstdc++-6.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(dir_of_${dll} "${found}" DIRECTORY)
  endforeach()
  set(kestrova_wine_dll_path "Z:${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}\\;Z:${dir_of_libstdc++-6.dll}\\;Z:${dir_of_libwinpthread-1.dll}")
endif()

function(kestrova_register_test name folder)
  cmake_parse_arguments(R "" "TIMEOUT;SKIP_RETURN_CODE" "LABELS;COMMAND" ${ARGN})
  if(R_COMMAND)
    add_test(NAME ${name} COMMAND ${R_COMMAND})
  else()
    add_test(NAME ${name} COMMAND ${name})
    if(CMAKE_CROSSCOMPILING_EMULATOR)
      set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_prefix)
    endif()
  endif()
  if(NOT R_TIMEOUT)
    set(R_TIMEOUT 120)
  endif()
  set(labels ${folder} ${R_LABELS})
  list(REMOVE_DUPLICATES labels)
  set(environment QT_QPA_PLATFORM=offscreen)
  if(NOT R_COMMAND AND CMAKE_CROSSCOMPILING_EMULATOR)
    # Under Wine: a Windows program gets QT_ variables only in their
    # WINE-prefixed spelling, the offscreen platform reads its faces from a
    # folder, and the Qt DLLs are found on the PATH Wine adds WINEPATH to.
    # Without a console window QtTest would send its report to the debugger
    # (OutputDebugString); forced, it goes to the output CTest shows.
    set(environment WINEQT_QPA_PLATFORM=offscreen "WINEQT_QPA_FONTDIR=Z:${KESTROVA_WINE_FONT_DIR}"
        WINEQT_FORCE_STDERR_LOGGING=1)
    if(kestrova_wine_dll_path)
      list(APPEND environment "WINEPATH=${kestrova_wine_dll_path}")
    endif()
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${R_TIMEOUT} LABELS "${labels}"
                       ENVIRONMENT "${environment}")
  if(R_SKIP_RETURN_CODE)
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE ${R_SKIP_RETURN_CODE})
  endif()
endfunction()
