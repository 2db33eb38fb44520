# Test names. Every QtTest executable and its CTest test are named
# tst_<tests subfolder>_<subject> (tests/links/tst_link_control.cpp ->
# tst_links_link_control) and carry the subfolder as a label
# (`ctest -L reliability`); tests run by a script are named e2e_<subject>
# (label e2e) or bench_<subject> (label bench). kestrova_add_test checks the
# first rule (cmake/KestrovaTestRules.cmake); the Qt-free tests follow it on
# GoogleTest (cmake/KestrovaGTest.cmake).
#
# kestrova_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [TIMEOUT <s>])
# One QtTest executable registered with CTest, run headless. It sees the
# headers of its own folder and, of the libraries, only those it links.
include(${CMAKE_CURRENT_LIST_DIR}/KestrovaTestRules.cmake)

set(KESTROVA_WINE_FONT_DIR /usr/share/fonts/truetype/liberation CACHE PATH
    "The faces the offscreen platform reads under Wine (fonts-liberation)")

function(kestrova_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  kestrova_test_folder(${name} folder)
  qt_add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS} kestrova_warnings)
  kestrova_register_test(${name} ${folder} TIMEOUT ${T_TIMEOUT} LABELS ${T_LABELS})
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    # Under Wine: a Windows program gets QT_ variables only in their
    # WINE-prefixed spelling, the offscreen platform reads its faces from a
    # folder, and the Qt DLLs are found on the PATH Wine adds WINEPATH to.
    set_tests_properties(${name} PROPERTIES ENVIRONMENT
      "WINEQT_QPA_PLATFORM=offscreen;WINEQT_QPA_FONTDIR=Z:${KESTROVA_WINE_FONT_DIR};WINEPATH=Z:${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}")
  else()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()
