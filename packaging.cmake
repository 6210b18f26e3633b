# The Debian package (cpack -G DEB in a build directory): the binary and its man page, with the
# dependencies dpkg-shlibdeps finds from the binary's shared libraries, and no others: the X11
# display's glyphs are built into the binary.
set(CPACK_PACKAGE_NAME wrsh)
set(CPACK_PACKAGE_CONTACT "wrsh developers <wrsh@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
