# The Debian packages: CPack's DEB generator makes kestrova_<version>_<arch>.deb
# (component "console") and, where the bridge is built,
# kestrova-bridge_<version>_<arch>.deb (component "bridge") of what
# packaging/CMakeLists.txt installs, each with its own dependencies found by
# dpkg-shlibdeps, so the console's package never pulls libmosquitto. scripts/package builds it with the package preset (Release,
# prefix /usr, Debian's hardening flags); scripts/check-package installs it,
# tries each program and removes it again.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrova)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kestrova developers")
set(CPACK_PACKAGE_CONTACT "Kestrova developers <developers@kestrova.example>")
# Each package's description starts with its own synopsis line. CPack would
# put one summary in front of every package's description, so none is set.
set(console_summary "operator console for a four-relay board")
set(CPACK_PACKAGE_DESCRIPTION [[
Kestrova is the operator console for a small addressable relay board with
four relay outputs and four digital inputs. Link it to the board over a
serial port (COM1 to COM16) or a TCP connection and give one command at a
time: set the board's ID or baud rate, switch relays on or off, read its
version and the states of its inputs and relays. Every frame sent and
received is shown as hex text and kept in the log.

The package also holds kestrova-cli, which drives the board from scripts,
test rigs and end-of-line checks, and board-sim, a simulated board for
trying the console and the scripts without hardware.]])

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL console)
set(CPACK_DEBIAN_CONSOLE_PACKAGE_NAME kestrova)
set(CPACK_DEBIAN_CONSOLE_FILE_NAME DEB-DEFAULT)
set(CPACK_COMPONENT_CONSOLE_DESCRIPTION "${console_summary}\n${CPACK_PACKAGE_DESCRIPTION}")
if(KESTROVA_BRIDGE)
  list(APPEND CPACK_COMPONENTS_ALL bridge)
  set(CPACK_DEBIAN_BRIDGE_PACKAGE_NAME kestrova-bridge)
  set(CPACK_DEBIAN_BRIDGE_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_BRIDGE_PACKAGE_SECTION net)
  set(CPACK_DEBIAN_BRIDGE_PACKAGE_DEPENDS "")
  set(CPACK_DEBIAN_BRIDGE_PACKAGE_RECOMMENDS "")
  set(CPACK_DEBIAN_BRIDGE_PACKAGE_SUGGESTS "mosquitto")
  # /etc/kestrova/bridge.toml is the administrator's once installed.
  set(CPACK_DEBIAN_BRIDGE_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/bridge-control/conffiles)
  set(CPACK_COMPONENT_BRIDGE_DESCRIPTION [[Kestrova relay boards on MQTT and in Home Assistant
kestrova-bridge owns the links to Kestrova relay boards (serial ports and
TCP converters, several boards on one RS-485 bus) and puts every board on
an MQTT broker: relays, inputs, status and version as retained topics,
relays switched by command topics, and Home Assistant entities through MQTT
discovery. It runs as the service kestrova-bridge.service, installed
disabled: configure /etc/kestrova/bridge.toml, then enable it.]])
endif()
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's faces; without them Qt takes whatever sans and mono it finds.
set(CPACK_DEBIAN_CONSOLE_PACKAGE_RECOMMENDS fonts-liberation)
# The serial component's messages and two captions are Chinese, and "com open
# error！" ends in a full-width mark: without a CJK font they show as boxes.
# Qt falls back to it through fontconfig (tests/ui checks every text's glyphs).
set(CPACK_DEBIAN_CONSOLE_PACKAGE_DEPENDS fonts-wqy-microhei)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# No source package: the tree is the source.
set(CPACK_SOURCE_GENERATOR "")

include(CPack)
