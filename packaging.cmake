# The Debian packages (cpack -G DEB in a build directory), one per component: wrsh, the binary
# with its man page, and wrsh-x11, the X11 display's module (its install rule is beside it in
# platform/display/x11/), each with the copyright and changelog, and with the dependencies
# dpkg-shlibdeps finds from its shared libraries and no others (the X11 display's glyphs are built
# into the module); wrsh-x11 depends on the wrsh of its own build too.

# The man page and the changelog go in compressed, as Debian's policy asks; -n keeps the names
# and times out, so that every build writes the same bytes.
foreach(doc docs/wrsh.1 packaging/changelog)
  get_filename_component(name ${doc} NAME)
  add_custom_command(OUTPUT ${name}.gz
    COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/${doc} > ${name}.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/${doc})
  list(APPEND compressed_docs ${CMAKE_BINARY_DIR}/${name}.gz)
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${compressed_docs})
install(FILES ${CMAKE_BINARY_DIR}/wrsh.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT wrsh)
install(FILES ${CMAKE_BINARY_DIR}/changelog.gz packaging/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT wrsh)
install(FILES ${CMAKE_BINARY_DIR}/changelog.gz packaging/copyright
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/wrsh-x11 COMPONENT x11)

set(CPACK_PACKAGE_NAME wrsh)
set(CPACK_PACKAGE_CONTACT "wrsh developers <developers@wrsh.example>")
# Each description's first line is its package's summary: CPack puts the summary it is given
# before every package's description, unless it is CPack's own default.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_NAME} built using CMake")
set(CPACK_DEBIAN_WRSH_DESCRIPTION "${PROJECT_DESCRIPTION}
wrsh runs one command on a remote host through the BSD remote-shell protocol
(TCP port 514) and shows every byte the host sends in a text-console window
with a scroll-back store, scroll bars and a caret. The window is the whole
terminal or, in batch mode, the last screen printed on standard output; with
wrsh-x11 it is an X11 window.")
set(CPACK_DEBIAN_X11_DESCRIPTION "X11 display for wrsh
The module wrsh loads to show its console window as an X11 window
(WRSH_DISPLAY=x11), drawn with a built-in bitmap font, its caption and border
the window manager's. Without it wrsh runs in a terminal and in batch mode.")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL wrsh x11)
set(CPACK_DEBIAN_WRSH_PACKAGE_NAME wrsh)
set(CPACK_DEBIAN_X11_PACKAGE_NAME wrsh-x11)
# Both packages come from one source; the module works only with the program of its own build.
set(CPACK_DEBIAN_PACKAGE_SOURCE wrsh)
set(CPACK_DEBIAN_X11_PACKAGE_DEPENDS "wrsh (= ${PROJECT_VERSION})")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
