# kestrova_expose_headers(<target> [HEADERS <files...>])
#
# Gives <target> its own include directory under the build tree and exposes it
# PUBLIC, so a library's users see that library's headers and nothing else. The
# directory holds symbolic links to the headers of the calling folder, at their
# path below the project root, so `#include "protocol/frame_codec.h"` keeps
# working:
#
#   <build>/include/kestrova_protocol/protocol/frame_codec.h -> <source>/protocol/frame_codec.h
#
# Without HEADERS every *.h directly in the calling folder is linked (not the
# subfolders: they hold other libraries). A folder that holds more than one
# library names each library's headers with HEADERS (paths relative to the
# calling folder).
#
# Where the host may not make symbolic links (Windows without developer mode)
# the directory holds copies instead, each copied again when its header
# changes (KESTROVA_COPY_HEADERS=ON makes copies everywhere). The directory is
# brought up to date on every configure (a header no longer exposed is
# removed), and a header added to or removed from the folder re-runs the
# configure on the next build. A library that includes another library's
# header must link that library.
option(KESTROVA_COPY_HEADERS "Expose the headers as copies, never as symbolic links" OFF)

function(kestrova_expose_headers target)
  cmake_parse_arguments(E "" "" "HEADERS" ${ARGN})
  if(E_HEADERS)
    set(headers ${E_HEADERS})
  else()
    file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
         ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  if(NOT headers)
    message(FATAL_ERROR "kestrova_expose_headers(${target}): no headers in ${CMAKE_CURRENT_SOURCE_DIR}")
  endif()

  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  set(exposed)
  foreach(header IN LISTS headers)
    list(APPEND exposed ${folder}/${header})
  endforeach()
  # Only what is no longer exposed goes: a copy left in place keeps its time
  # stamp, so a configure rebuilds nothing.
  file(GLOB_RECURSE present LIST_DIRECTORIES false RELATIVE ${root} ${root}/*)
  foreach(entry IN LISTS present)
    if(NOT entry IN_LIST exposed)
      file(REMOVE ${root}/${entry})
    endif()
  endforeach()

  foreach(header IN LISTS headers)
    set(source ${CMAKE_CURRENT_SOURCE_DIR}/${header})
    if(NOT EXISTS ${source})
      message(FATAL_ERROR "kestrova_expose_headers(${target}): ${source} does not exist")
    endif()
    set(link ${root}/${folder}/${header})
    get_filename_component(link_dir ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${link_dir})
    if(NOT KESTROVA_COPY_HEADERS)
      file(CREATE_LINK ${source} ${link} RESULT link_failed SYMBOLIC)
    endif()
    if(KESTROVA_COPY_HEADERS OR link_failed)
      # A link that failed (or a link of an earlier configure) must not be
      # written through: remove it, then copy.
      if(IS_SYMLINK ${link})
        file(REMOVE ${link})
      endif()
      configure_file(${source} ${link} COPYONLY)
    endif()
  endforeach()

  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
