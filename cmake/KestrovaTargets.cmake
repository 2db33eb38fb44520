# The one rule every library and program of ours is made by. It holds Qt's code
# generators (moc, uic, rcc) off unless the target asks for them with QT, links
# the warning flags (cmake/KestrovaWarnings.cmake) PRIVATE, and exposes a
# library's headers (cmake/KestrovaHeaders.cmake), so none of this is written
# per target.
include(${CMAKE_CURRENT_LIST_DIR}/KestrovaWarnings.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/KestrovaHeaders.cmake)

# Plain C++ targets: nothing for Qt's generators, whatever
# qt_standard_project_setup() switched on for the project.
set(kestrova_no_qt_generators AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)

# Stops the configure on an argument a rule does not take (a misspelt keyword
# would otherwise land among the sources or libraries).
function(kestrova_refuse_unknown rule unknown)
  if(unknown)
    message(FATAL_ERROR "${rule}: unknown arguments ${unknown}")
  endif()
endfunction()

# kestrova_add_library(<name> [INTERFACE] [QT] [EXCLUDE_FROM_ALL]
#                      [SOURCES <files...>]
#                      [HEADERS <files...> | BARE_INCLUDES]
#                      [PUBLIC <targets...>] [PRIVATE <targets...>])
# A static library (INTERFACE: headers only) of the calling folder. Its users
# see its headers at their path below the project root: every *.h of the
# folder, or the HEADERS named (a folder that holds more than one library).
# BARE_INCLUDES puts the folder itself on its users' include path instead (the
# tools, whose headers are included by their bare names). QT keeps Qt's
# generators as the project set them.
function(kestrova_add_library name)
  cmake_parse_arguments(L "INTERFACE;QT;EXCLUDE_FROM_ALL;BARE_INCLUDES" "" "SOURCES;HEADERS;PUBLIC;PRIVATE" ${ARGN})
  kestrova_refuse_unknown("kestrova_add_library(${name})" "${L_UNPARSED_ARGUMENTS}")
  set(exclude)
  if(L_EXCLUDE_FROM_ALL)
    set(exclude EXCLUDE_FROM_ALL)
  endif()

  if(L_INTERFACE)
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${L_PUBLIC})
  else()
    add_library(${name} STATIC ${exclude} ${L_SOURCES})
    target_link_libraries(${name} PUBLIC ${L_PUBLIC} PRIVATE ${L_PRIVATE} kestrova_warnings)
    if(NOT L_QT)
      set_target_properties(${name} PROPERTIES ${kestrova_no_qt_generators})
    endif()
  endif()

  if(L_BARE_INCLUDES)
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  elseif(L_HEADERS)
    kestrova_expose_headers(${name} HEADERS ${L_HEADERS})
  else()
    kestrova_expose_headers(${name})
  endif()
endfunction()

# kestrova_add_executable(<name> [QT] SOURCES <files...> [LIBS <targets...>])
# A program (console, tools, tests, benchmarks, fuzzers) linking LIBS PRIVATE.
# QT makes it with qt_add_executable and keeps Qt's generators.
function(kestrova_add_executable name)
  cmake_parse_arguments(E "QT" "" "SOURCES;LIBS" ${ARGN})
  kestrova_refuse_unknown("kestrova_add_executable(${name})" "${E_UNPARSED_ARGUMENTS}")
  if(E_QT)
    qt_add_executable(${name} ${E_SOURCES})
  else()
    add_executable(${name} ${E_SOURCES})
    set_target_properties(${name} PROPERTIES ${kestrova_no_qt_generators})
  endif()
  target_link_libraries(${name} PRIVATE ${E_LIBS} kestrova_warnings)
endfunction()
