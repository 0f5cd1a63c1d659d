# SPDX-License-Identifier: GPL-3.0-or-later
# The LV2 plug-ins: a bundle vorlane.lv2 under build/lv2 with the module, the Turtle made from the
# parameter table at build time, and the editor's images; `cmake --install` puts it where hosts
# look (cmake/InstallLv2.cmake).

# The fixed names, shared by the Turtle generator, the plug-in and the command line's preset writer.
add_library(vorlane_lv2_ports STATIC src/lv2/Lv2Ports.cpp)
vorlane_wall(vorlane_lv2_ports params lv2/Lv2Ports.h)
target_link_libraries(vorlane_lv2_ports PUBLIC vorlane_params)

# The command line's `vorlane lv2-preset` writes presets for these plug-ins; it needs no LV2
# header, only the names.
vorlane_wall(vorlane lv2/Lv2Ports.h)
target_link_libraries(vorlane PRIVATE vorlane_lv2_ports)

pkg_check_modules(LV2 IMPORTED_TARGET lv2>=1.18)
if(NOT LV2_FOUND)
  message(STATUS "LV2 headers not found (Debian: lv2-dev): the LV2 plug-ins are not built")
  return()
endif()

set(VORLANE_LV2_BUNDLE "${CMAKE_BINARY_DIR}/lv2/vorlane.lv2")
file(MAKE_DIRECTORY "${VORLANE_LV2_BUNDLE}")

# The binding, as a library so that a test can also drive it in its own process.
add_library(vorlane_lv2_binding STATIC src/lv2/VorlaneLv2.cpp src/lv2/Lv2ControlPorts.cpp
  src/lv2/Lv2State.cpp)
vorlane_wall(vorlane_lv2_binding framework params lv2 shell/Processor.h)
target_link_libraries(vorlane_lv2_binding PUBLIC vorlane_lv2_ports vorlane_processor PkgConfig::LV2)

# The module: only lv2_descriptor is exported.
add_library(vorlane_lv2 MODULE src/lv2/Module.cpp)
vorlane_wall(vorlane_lv2 framework params lv2 shell/Processor.h)
target_link_libraries(vorlane_lv2 PRIVATE
  "$<LINK_LIBRARY:WHOLE_ARCHIVE,vorlane_lv2_binding>" vorlane_processor PkgConfig::LV2)
set_target_properties(vorlane_lv2 PROPERTIES
  OUTPUT_NAME vorlane PREFIX "" SUFFIX ".so"
  LIBRARY_OUTPUT_DIRECTORY "${VORLANE_LV2_BUNDLE}"
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
  LINK_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/src/lv2/vorlane.map")
# The module stays loaded once a host has opened it (-z nodelete): the FFT plans it shares with
# every instance live as long as the process, and nothing runs when a host lets go of it.
target_link_options(vorlane_lv2 PRIVATE
  "LINKER:--version-script=${CMAKE_CURRENT_SOURCE_DIR}/src/lv2/vorlane.map" "LINKER:--no-undefined"
  "LINKER:-z,nodelete")

# The Turtle, from the parameter table.
add_executable(vorlane_lv2_ttl src/lv2/GenerateTtl.cpp)
vorlane_wall(vorlane_lv2_ttl params lv2/Lv2Ports.h)
target_link_libraries(vorlane_lv2_ttl PRIVATE vorlane_lv2_ports)
target_compile_definitions(vorlane_lv2_ttl PRIVATE VORLANE_VERSION_MINOR=${PROJECT_VERSION_MINOR}
  VORLANE_VERSION_PATCH=${PROJECT_VERSION_PATCH})
add_custom_command(
  OUTPUT "${VORLANE_LV2_BUNDLE}/manifest.ttl" "${VORLANE_LV2_BUNDLE}/vorlane.ttl"
         "${VORLANE_LV2_BUNDLE}/vorlane_ui.ttl"
  COMMAND vorlane_lv2_ttl "${VORLANE_LV2_BUNDLE}"
  DEPENDS vorlane_lv2_ttl
  COMMENT "Writing the LV2 Turtle from the parameter table")

# The editor's images beside the module, where the processor looks for them.
file(GLOB VORLANE_IMAGES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/resources/img/*.png")
set(VORLANE_BUNDLE_IMAGES "")
foreach(image ${VORLANE_IMAGES})
  get_filename_component(name "${image}" NAME)
  set(target_image "${VORLANE_LV2_BUNDLE}/resources/img/${name}")
  add_custom_command(OUTPUT "${target_image}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${image}" "${target_image}"
    DEPENDS "${image}")
  list(APPEND VORLANE_BUNDLE_IMAGES "${target_image}")
endforeach()

# The editor's delegate apart from the processor, with no LV2 or X header, so tests drive it.
add_library(vorlane_lv2ui_delegate STATIC src/lv2ui/UiDelegate.cpp)
vorlane_wall(vorlane_lv2ui_delegate framework params lv2/Lv2Ports.h lv2ui/UiDelegate.h)
target_link_libraries(vorlane_lv2ui_delegate PUBLIC vorlane_lv2_ports vorlane_drawing vorlane_params)

# The UI's open-file dialogs (the portal, zenity or kdialog, the drawn list), with no LV2 or X
# header either. Only the UI links D-Bus, and a build without it goes without the portal.
option(VORLANE_PORTAL "Open the desktop's file dialog through the XDG portal (needs libdbus-1)" ON)
add_library(vorlane_lv2ui_dialogs STATIC src/lv2ui/FileDialog.cpp src/lv2ui/ChildDialog.cpp
  src/lv2ui/PortalDialog.cpp src/lv2ui/ListDialog.cpp)
vorlane_wall(vorlane_lv2ui_dialogs framework lv2ui/FileDialog.h lv2ui/ChildDialog.h
  lv2ui/PortalDialog.h lv2ui/ListDialog.h irfiles/NaturalOrder.h)
target_link_libraries(vorlane_lv2ui_dialogs PUBLIC vorlane_drawing vorlane_irfiles)
if(VORLANE_PORTAL)
  pkg_check_modules(DBUS IMPORTED_TARGET dbus-1>=1.12)
  if(DBUS_FOUND)
    target_compile_definitions(vorlane_lv2ui_dialogs PRIVATE VORLANE_HAVE_DBUS=1)
    target_link_libraries(vorlane_lv2ui_dialogs PUBLIC PkgConfig::DBUS)
  else()
    message(STATUS "libdbus-1 not found (Debian: libdbus-1-dev): the UI opens no portal dialog")
  endif()
endif()

# The UI module (ui:X11UI): the editor and Xlib; only lv2ui_descriptor is exported.
pkg_check_modules(X11 IMPORTED_TARGET x11)
set(VORLANE_UI_TARGET "")
if(X11_FOUND)
  # The value field: X keysyms in, no Xlib, so tests drive it without a server.
  add_library(vorlane_lv2ui_field STATIC src/lv2ui/TextField.cpp)
  vorlane_wall(vorlane_lv2ui_field framework lv2ui/TextField.h)
  target_link_libraries(vorlane_lv2ui_field PUBLIC vorlane_drawing)

  add_library(vorlane_lv2ui MODULE src/lv2ui/VorlaneUi.cpp src/lv2ui/X11Dialog.cpp
    src/lv2ui/XErrors.cpp)
  vorlane_wall(vorlane_lv2ui framework params editor lv2/Lv2Ports.h lv2/Lv2Messages.h lv2ui)
  target_link_libraries(vorlane_lv2ui PRIVATE vorlane_lv2ui_delegate vorlane_lv2ui_field vorlane_lv2ui_dialogs
    vorlane_editor PkgConfig::X11 PkgConfig::LV2)
  set_target_properties(vorlane_lv2ui PROPERTIES
    OUTPUT_NAME vorlane_ui PREFIX "" SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY "${VORLANE_LV2_BUNDLE}"
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/src/lv2ui/vorlane_ui.map")
  target_link_options(vorlane_lv2ui PRIVATE
    "LINKER:--version-script=${CMAKE_CURRENT_SOURCE_DIR}/src/lv2ui/vorlane_ui.map"
    "LINKER:--no-undefined")
  set(VORLANE_UI_TARGET vorlane_lv2ui)
else()
  message(STATUS "Xlib not found (Debian: libx11-dev): the LV2 UI is not built")
endif()

add_custom_target(vorlane_lv2_bundle ALL
  DEPENDS "${VORLANE_LV2_BUNDLE}/manifest.ttl" "${VORLANE_LV2_BUNDLE}/vorlane.ttl"
          "${VORLANE_LV2_BUNDLE}/vorlane_ui.ttl" ${VORLANE_BUNDLE_IMAGES} vorlane_lv2
          ${VORLANE_UI_TARGET})

# The bundle where hosts look for it (cmake/InstallLv2.cmake).
include(cmake/InstallLv2.cmake)

if(VORLANE_TESTS)
  pkg_check_modules(LILV IMPORTED_TARGET lilv-0>=0.24)
  if(NOT LILV_FOUND)
    message(STATUS "lilv not found (Debian: liblilv-dev): the LV2 host tests are not built")
    return()
  endif()
  find_package(GTest 1.10 REQUIRED)
  include(GoogleTest)
  # The host of our own and the fixtures, shared by both test programs.
  add_library(vorlane_lv2_testhost STATIC tests/lv2/Lv2Host.cpp tests/lv2/Lv2Fixtures.cpp)
  target_include_directories(vorlane_lv2_testhost PUBLIC tests src)
  target_link_libraries(vorlane_lv2_testhost PUBLIC vorlane_lv2_binding vorlane_test_support
    PkgConfig::LILV PkgConfig::SNDFILE)
  target_compile_definitions(vorlane_lv2_testhost PUBLIC
    VORLANE_LV2_DIR="${CMAKE_BINARY_DIR}/lv2"
    VORLANE_LV2_BUNDLE="${VORLANE_LV2_BUNDLE}"
    VORLANE_VERSION_MINOR=${PROJECT_VERSION_MINOR} VORLANE_VERSION_PATCH=${PROJECT_VERSION_PATCH})

  file(GLOB LV2_TEST_SOURCES CONFIGURE_DEPENDS tests/lv2/*Test.cpp)
  list(FILTER LV2_TEST_SOURCES EXCLUDE REGEX "(Realtime|Jalv|Ardour|UiModule)Test\\.cpp$")
  add_executable(test_lv2 ${LV2_TEST_SOURCES})
  target_link_libraries(test_lv2 PRIVATE vorlane_lv2_testhost GTest::gtest_main)
  add_dependencies(test_lv2 vorlane vorlane_lv2_bundle)
  gtest_discover_tests(test_lv2 DISCOVERY_TIMEOUT 120 PROPERTIES LABELS lv2)

  # Hosts nobody here wrote, on a private JACK server or Ardour's dummy backend: alone, since a
  # busy machine makes their clients miss cycles. Not in sanitizer builds: those hosts cannot load
  # an instrumented module. A cross build leaves them out (ctest -LE lv2-hosts): the build
  # machine's hosts cannot load a module built for another processor.
  if(NOT VORLANE_SANITIZE AND NOT VORLANE_TSAN AND NOT VORLANE_FUZZ)
    file(GLOB LV2_HOST_TEST_SOURCES CONFIGURE_DEPENDS tests/lv2/*JalvTest.cpp tests/lv2/*ArdourTest.cpp)
    add_executable(test_lv2_hosts ${LV2_HOST_TEST_SOURCES})
    target_link_libraries(test_lv2_hosts PRIVATE vorlane_lv2_testhost GTest::gtest_main)
    add_dependencies(test_lv2_hosts vorlane vorlane_lv2_bundle)
    gtest_discover_tests(test_lv2_hosts DISCOVERY_TIMEOUT 120
      PROPERTIES LABELS lv2-hosts RUN_SERIAL TRUE TIMEOUT 600)
  endif()

  # The UI's delegate against the processor's editor, its value field, and its file dialogs
  # against fake dialog programs and a private session bus: no X server, no LV2 host.
  file(GLOB LV2UI_TEST_SOURCES CONFIGURE_DEPENDS tests/lv2ui/*.cpp)
  add_executable(test_lv2ui ${LV2UI_TEST_SOURCES})
  target_link_libraries(test_lv2ui PRIVATE vorlane_lv2ui_delegate vorlane_lv2ui_dialogs
    vorlane_lv2ui_field vorlane_test_support GTest::gtest_main)
  gtest_discover_tests(test_lv2ui DISCOVERY_TIMEOUT 120 PROPERTIES LABELS lv2ui)

  # The UI module in this process on a private Xvfb, wired to the plug-in. The open/close cycles
  # run in every build, the sanitizer builds included, whose leak check covers them; the clicks
  # on a display run one at a time, as the host tests do, and not in sanitizer builds. No host of
  # the build machine loads the module here, so a cross build runs both under its emulator.
  if(X11_FOUND)
    add_executable(test_lv2ui_module tests/lv2/Lv2UiModuleTest.cpp tests/lv2/Lv2UiHost.cpp)
    target_link_libraries(test_lv2ui_module PRIVATE vorlane_lv2_testhost PkgConfig::X11
      ${CMAKE_DL_LIBS} GTest::gtest_main)
    add_dependencies(test_lv2ui_module vorlane_lv2_bundle)
    gtest_discover_tests(test_lv2ui_module DISCOVERY_TIMEOUT 120 TEST_FILTER "*OpenCloseCycles*"
      PROPERTIES LABELS lv2ui)
    if(NOT VORLANE_SANITIZE AND NOT VORLANE_TSAN AND NOT VORLANE_FUZZ)
      gtest_discover_tests(test_lv2ui_module DISCOVERY_TIMEOUT 120 TEST_FILTER "-*OpenCloseCycles*"
        PROPERTIES LABELS lv2ui-display RUN_SERIAL TRUE TIMEOUT 600)
    endif()
  endif()

  # The render thread's test, which the ThreadSanitizer build runs too (ctest -L tsan).
  add_executable(test_lv2_realtime tests/lv2/Lv2RealtimeTest.cpp)
  target_link_libraries(test_lv2_realtime PRIVATE vorlane_lv2_testhost vorlane_render_watch GTest::gtest_main)
  add_dependencies(test_lv2_realtime vorlane_lv2_bundle)
  gtest_discover_tests(test_lv2_realtime DISCOVERY_TIMEOUT 120 PROPERTIES LABELS tsan)
endif()
