# SPDX-License-Identifier: GPL-3.0-or-later
# Where `cmake --install` puts the LV2 bundle: the folder hosts search for it. A prefix inside
# your home folder (`--prefix ~/.local`) is a user's install, and hosts look for a user's bundles
# in ~/.lv2, not under the prefix; any other prefix gets PREFIX/lib/lv2 (/usr/local/lib/lv2,
# /usr/lib/lv2), not the multiarch library folder. VORLANE_LV2_DIR in the environment names
# another folder.
install(CODE "
  set(lv2_dir \"\$ENV{VORLANE_LV2_DIR}\")
  if(NOT lv2_dir)
    set(home \"\$ENV{HOME}\")
    string(REGEX REPLACE \"/+$\" \"\" home \"\${home}\")
    if(home AND NOT home STREQUAL \"\" AND (CMAKE_INSTALL_PREFIX STREQUAL home OR CMAKE_INSTALL_PREFIX MATCHES \"^\${home}/\"))
      set(lv2_dir \"\${home}/.lv2\")
    else()
      set(lv2_dir \"\${CMAKE_INSTALL_PREFIX}/lib/lv2\")
    endif()
  endif()
  file(INSTALL DESTINATION \"\${lv2_dir}\" TYPE DIRECTORY USE_SOURCE_PERMISSIONS
       FILES \"${VORLANE_LV2_BUNDLE}\")
")
