# A Debian package of the installed files (scripts/package): cpack -G DEB.
# dpkg-shlibdeps derives the library dependencies from the programs; the
# fonts that stand in for the standard PDF fonts and Qt's platform plugins
# (the window's connection to X11 or Wayland) are named by hand, since no
# library link shows them.
set(CPACK_PACKAGE_NAME leafcutter)
set(CPACK_PACKAGE_VENDOR "Quillon")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Remove listed or blank pages from many PDF files")
set(CPACK_PACKAGE_DESCRIPTION
  "Quillon Leafcutter removes pages from PDF files in batches: a page selection\n such as 2,5, 9-10, or every blank page. It writes a cleaned copy of each\n input, optionally a backup of the removed pages and a report. It comes as a\n desktop window (leafcutter) and a command-line program (leafcutter-cli).")
set(CPACK_PACKAGE_CONTACT "Quillon Leafcutter developers <leafcutter@quillon.invalid>")
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}_${PROJECT_VERSION}_amd64")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2, fonts-urw-base35, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, bash-completion, fonts-noto-cjk")

include(CPack)
