# Windows programs carry the project's icon (Explorer, the taskbar, the Start
# menu) and their version (Properties, Details): a resource script from
# packaging/windows/kestrova.rc.in per program, one .ico for all of them, made
# from the PNGs of packaging/icons. Nothing on other systems.
set(KESTROVA_ICO ${PROJECT_BINARY_DIR}/packaging/windows/kestrova.ico)

# kestrova_windows_resource(<target> <description>)
function(kestrova_windows_resource target description)
  if(NOT WIN32)
    return()
  endif()
  if(NOT TARGET kestrova_icon)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    set(pngs)
    foreach(size 16 24 32 48 64 128 256)
      list(APPEND pngs ${PROJECT_SOURCE_DIR}/packaging/icons/hicolor/${size}x${size}/apps/org.kestrova.kestrova.png)
    endforeach()
    add_custom_command(OUTPUT ${KESTROVA_ICO}
      COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/packaging/windows/make_ico.py ${KESTROVA_ICO} ${pngs}
      DEPENDS ${PROJECT_SOURCE_DIR}/packaging/windows/make_ico.py ${pngs})
    add_custom_target(kestrova_icon DEPENDS ${KESTROVA_ICO})
  endif()
  set(KESTROVA_PROGRAM ${target})
  set(KESTROVA_DESCRIPTION ${description})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/kestrova.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${KESTROVA_ICO})
  add_dependencies(${target} kestrova_icon)
endfunction()
