# vorlix_install_link(DIR NAME TARGET): installs a symbolic link DIR/NAME (DIR below the
# install prefix) to the absolute name TARGET, which may name the prefix as
# \${CMAKE_INSTALL_PREFIX}. A TARGET below the prefix is linked relatively, so that the
# tree works wherever it is unpacked and a package has no absolute links; one outside it,
# such as Debian's /usr/bin/flac under another prefix, keeps its absolute name.
include_guard(GLOBAL)

function(vorlix_install_link dir name target)
  install(CODE "
    set(target \"${target}\")
    set(folder \"\${CMAKE_INSTALL_PREFIX}/${dir}\")
    cmake_path(IS_PREFIX CMAKE_INSTALL_PREFIX \"\${target}\" NORMALIZE below)
    if(below)
      file(RELATIVE_PATH target \"\${folder}\" \"\${target}\")
    endif()
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${folder}\")
    message(STATUS \"Installing: \$ENV{DESTDIR}\${folder}/${name} -> \${target}\")
    file(CREATE_LINK \"\${target}\" \"\$ENV{DESTDIR}\${folder}/${name}\" SYMBOLIC)
  ")
endfunction()
