# Desktop integration, documents and the Debian package. The program, vorlix-cli and the
# seven tools land in VORLIX_INSTALL_DIR through their own install rules; bin gets relative
# links to the two programs a person starts.
set(pkg ${CMAKE_CURRENT_LIST_DIR})
set(docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/vorlix)

foreach(program vorlix vorlix-cli)
  vorlix_install_link(${CMAKE_INSTALL_BINDIR} ${program}
                      "\${CMAKE_INSTALL_PREFIX}/${VORLIX_INSTALL_DIR}/${program}")
endforeach()

# A stripped install (the package's) also drops the compilers' notes, as Debian's own strip
# does; CMake's strip keeps them.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    file(GLOB programs \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${VORLIX_INSTALL_DIR}/*\")
    foreach(program \${programs})
      if(NOT IS_SYMLINK \${program})
        execute_process(COMMAND ${CMAKE_STRIP} --remove-section=.comment \${program}
                        COMMAND_ERROR_IS_FATAL ANY)
      endif()
    endforeach()
  endif()
")

install(FILES ${pkg}/vorlix.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${pkg}/vorlix.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${pkg}/example.quendal.vorlix.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${pkg}/vorlix-cli.bash RENAME vorlix-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# Manual pages and the changelog are installed compressed, without a time stamp, so the same
# source always gives the same package.
set(docs ${CMAKE_BINARY_DIR}/docs)
set(compressed)
foreach(source vorlix.1 vorlix-cli.1 debian/changelog)
  get_filename_component(name ${source} NAME)
  add_custom_command(OUTPUT ${docs}/${name}.gz
                     COMMAND ${CMAKE_COMMAND} -E copy ${pkg}/${source} ${docs}/${name}
                     COMMAND gzip -9nf ${docs}/${name}
                     DEPENDS ${pkg}/${source} VERBATIM)
  list(APPEND compressed ${docs}/${name}.gz)
endforeach()
add_custom_target(vorlix_docs ALL DEPENDS ${compressed})
install(FILES ${docs}/vorlix.1.gz ${docs}/vorlix-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${docs}/changelog.gz DESTINATION ${docdir})

# The copyright file in its machine-readable form carries the license text of LICENSE,
# which stays the one place it is written.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE
                                                               ${pkg}/debian/copyright)
file(READ ${pkg}/debian/copyright copyright)
file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE license)
string(APPEND copyright "\nLicense: Expat\n")
set(body OFF)
foreach(line IN LISTS license)
  if(line MATCHES "^Permission is hereby granted")
    set(body ON)
  endif()
  if(NOT body)
    continue()
  elseif(line STREQUAL "")
    string(APPEND copyright " .\n")
  else()
    string(APPEND copyright " ${line}\n")
  endif()
endforeach()
file(CONFIGURE OUTPUT ${docs}/copyright CONTENT "${copyright}" @ONLY)
install(FILES ${docs}/copyright DESTINATION ${docdir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorlix)
set(CPACK_PACKAGE_VENDOR "Quendal")
set(CPACK_PACKAGE_CONTACT "Vorlix maintainers <vorlix@quendal.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "audio converter from WAV, FLAC, APE and MP3 to AAC in MP4")
# One string: separate arguments would make a list, whose ';' would start the lines.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Vorlix turns WAV, Monkey's Audio, FLAC and MP3 files into AAC audio in MP4\n"
    "files, one file per source or all sources combined into one file with a\n"
    "chapter each, and carries the sources' tags along. It comes with a\n"
    "command-line converter, vorlix-cli.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The install rules see the final prefix /usr (and a DESTDIR), so that links into the
# package come out relative.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX ${CPACK_PACKAGING_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.quendal.example/vorlix/")
# The libraries come from dpkg-shlibdeps; the decoders it runs by name must be named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "flac")
include(CPack)

# The installed tree, not the build folder, must convert: install into a prefix of the
# test's own and run the installed vorlix-cli there.
if(VORLIX_TESTS)
  add_test(NAME InstallTree.ConvertsFromTheInstalledPrefix
           COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
                   -DWORK_DIR=${CMAKE_BINARY_DIR}/install-tree-test
                   -P ${CMAKE_CURRENT_LIST_DIR}/InstallTreeTest.cmake)
  set_tests_properties(InstallTree.ConvertsFromTheInstalledPrefix PROPERTIES TIMEOUT 300)
endif()
