# Test names. Every QtTest executable and its CTest test are named
# tst_<tests subfolder>_<subject> (tests/links/tst_link_control.cpp ->
# tst_links_link_control) and carry the subfolder as a label
# (`ctest -L reliability`); tests run by a script are named e2e_<subject>
# (label e2e) or bench_<subject> (label bench). kestrova_add_test checks the
# first rule (cmake/KestrovaTestRules.cmake); the Qt-free tests follow it on
# GoogleTest (cmake/KestrovaGTest.cmake).
#
# kestrova_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [TIMEOUT <s>])
# One QtTest executable registered with CTest (run headless, as every test). It sees the
# headers of its own folder and, of the libraries, only those it links.
include(${CMAKE_CURRENT_LIST_DIR}/KestrovaTestRules.cmake)

function(kestrova_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  kestrova_test_folder(${name} folder)
  kestrova_add_executable(${name} QT SOURCES ${T_SOURCES} LIBS Qt6::Test ${T_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  kestrova_register_test(${name} ${folder} TIMEOUT ${T_TIMEOUT} LABELS ${T_LABELS})
endfunction()
