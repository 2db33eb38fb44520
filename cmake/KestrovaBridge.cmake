# Whether kestrova-bridge is built, decided once for the whole build: the
# folders that build, install, pack and test it read KESTROVA_BRIDGE and
# decide nothing themselves.
# The bridge needs the broker's client library and the TOML reader (Linux); a
# machine that builds only the console has neither, and goes without the
# bridge. The fuzz build never builds the program: it takes the bridge's text
# library alone (tools/kestrova-bridge), toml++ from its headers.
set(KESTROVA_BRIDGE OFF)
if(NOT KESTROVA_FUZZ AND NOT WIN32)
  find_package(PkgConfig QUIET)
  find_package(Threads)
  find_package(tomlplusplus QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(libmosquitto QUIET IMPORTED_TARGET libmosquitto)
  endif()
  if(tomlplusplus_FOUND AND libmosquitto_FOUND)
    set(KESTROVA_BRIDGE ON)
  else()
    message(STATUS "kestrova-bridge not built: it needs libmosquitto-dev and libtomlplusplus-dev (scripts/deps bridge)")
  endif()
endif()
