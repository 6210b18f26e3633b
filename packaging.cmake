# The Debian package (cpack -G DEB in a build directory): the binary, its man page, copyright and
# changelog, with the dependencies dpkg-shlibdeps finds from the binary's shared libraries, and no
# others: the X11 display's glyphs are built into the binary.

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
install(FILES ${CMAKE_BINARY_DIR}/wrsh.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/changelog.gz packaging/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME wrsh)
set(CPACK_PACKAGE_CONTACT "wrsh developers <developers@wrsh.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
  "wrsh runs one command on a remote host through the BSD remote-shell protocol
(TCP port 514) and shows every byte the host sends in a text-console window
with a scroll-back store, scroll bars and a caret. The window is an X11 window,
the whole terminal, or, in batch mode, the last screen printed on standard
output.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
