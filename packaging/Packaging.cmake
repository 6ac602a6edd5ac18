# Desktop integration and the Debian package. The program and its seven tools land in one
# folder (bin) through their own install rules; this adds the menu entry and the icon, and
# a test that the installed tree converts.
include(GNUInstallDirs)

install(FILES ${CMAKE_CURRENT_LIST_DIR}/vorlix.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/vorlix.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/vorlix-cli.bash RENAME vorlix-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# The tools are looked for beside the program, so the package keeps them together in
# /usr/bin; their .exe names clash with nothing Debian ships.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorlix)
set(CPACK_PACKAGE_VENDOR "Quendal")
set(CPACK_PACKAGE_CONTACT "Vorlix maintainers <vorlix@quendal.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Audio converter: WAV, FLAC, APE and MP3 to AAC in MP4")
set(CPACK_PACKAGE_DESCRIPTION
    "Vorlix turns WAV, Monkey's Audio, FLAC and MP3 files into AAC audio in MP4 files, one\n"
    "file per source or all sources combined into one file with a chapter each, and carries\n"
    "the sources' tags along. It comes with a command-line driver, vorlix-cli.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# The libraries come from dpkg-shlibdeps; the decoders it runs by name must be named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "flac, lame")
include(CPack)

# The installed tree, not the build folder, must convert: install into a prefix of the
# test's own and run the installed vorlix-cli there.
if(BUILD_TESTING OR NOT DEFINED BUILD_TESTING)
  add_test(NAME InstallTree.ConvertsFromTheInstalledPrefix
           COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
                   -DWORK_DIR=${CMAKE_BINARY_DIR}/install-tree-test
                   -P ${CMAKE_CURRENT_LIST_DIR}/InstallTreeTest.cmake)
  set_tests_properties(InstallTree.ConvertsFromTheInstalledPrefix PROPERTIES TIMEOUT 300)
endif()
