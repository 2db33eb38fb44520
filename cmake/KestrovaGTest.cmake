# The Qt-free tests (protocol core, serial component) run on GoogleTest, which
# builds for Windows as well, so `ctest --preset windows` runs the same tests
# under Wine. GoogleTest is built from the sources Debian ships (package
# googletest) as part of the project, with the project's compiler and flags.
#
# kestrova_add_gtest(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [TIMEOUT <s>]
#                    [COMMAND <command...>] [SKIP_RETURN_CODE <code>])
# One GoogleTest executable, named and labelled by the rule of
# cmake/KestrovaTestRules.cmake, registered with CTest as one test. It sees the
# headers of its own folder and, of the libraries, only those it links. In a
# cross build CTest runs it through CMAKE_CROSSCOMPILING_EMULATOR; a COMMAND
# (a launcher that sets up what the test needs) runs it instead.
include(${CMAKE_CURRENT_LIST_DIR}/KestrovaTestRules.cmake)

set(KESTROVA_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (Debian: googletest)")
if(NOT EXISTS ${KESTROVA_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${KESTROVA_GOOGLETEST_SOURCE}: install googletest (scripts/deps)")
endif()
set(BUILD_GMOCK OFF)
set(INSTALL_GTEST OFF)
add_subdirectory(${KESTROVA_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
set_target_properties(gtest gtest_main PROPERTIES ${kestrova_no_qt_generators})

function(kestrova_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT;SKIP_RETURN_CODE" "SOURCES;LIBS;LABELS;COMMAND" ${ARGN})
  kestrova_test_folder(${name} folder)
  kestrova_add_executable(${name} SOURCES ${T_SOURCES} LIBS GTest::gtest_main ${T_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  kestrova_register_test(${name} ${folder} TIMEOUT ${T_TIMEOUT} LABELS ${T_LABELS}
                         COMMAND ${T_COMMAND} SKIP_RETURN_CODE ${T_SKIP_RETURN_CODE})
endfunction()
