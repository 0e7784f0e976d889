# The Debian package of the program (`cpack -G DEB` in a build tree gives
# oryn_<version>_<arch>.deb). The updater installs releases packaged this way,
# and the update tests serve one.
include(GNUInstallDirs)

set(ORYN_PRODUCT_NAME "Oryn")
if(TARGET oryn)
  install(TARGETS oryn RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/oryn.desktop.in ${CMAKE_BINARY_DIR}/packaging/${ORYN_APP_ID}.desktop @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${ORYN_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "oryn")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Oryn")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Voice dictation into any application")
set(CPACK_PACKAGE_DESCRIPTION "Hold a shortcut, speak, and the text appears in the application in front.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Oryn <support@oryn.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The run-time libraries are found from the linked binary, as dh_shlibdeps would.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
