# Installs the build into a fresh prefix, checks the layout and converts a generated WAV
# file with the installed vorlix-cli, started through its link in bin. Every program is
# started from an argument list (execute_process starts it directly).
#   cmake -DBUILD_DIR=build -DWORK_DIR=folder -P InstallTreeTest.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/tmp)
set(prefix ${WORK_DIR}/prefix)

execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}")
endif()

# The program folder holds the programs and tools; bin holds relative links into it.
set(folder ${prefix}/libexec/vorlix)
foreach(file vorlix vorlix-cli mac.exe flac.exe metaflac.exe lame.exe neroAacEnc.exe neroAacTag.exe sleep.exe)
  if(NOT EXISTS ${folder}/${file})
    message(FATAL_ERROR "not installed (or a dangling link): libexec/vorlix/${file}")
  endif()
endforeach()
foreach(program vorlix vorlix-cli)
  file(READ_SYMLINK ${prefix}/bin/${program} link)
  if(NOT link STREQUAL "../libexec/vorlix/${program}")
    message(FATAL_ERROR "bin/${program} is not the relative link into the program folder: '${link}'")
  endif()
endforeach()
file(GLOB on_path RELATIVE ${prefix}/bin ${prefix}/bin/*)
if(NOT on_path STREQUAL "vorlix;vorlix-cli")
  message(FATAL_ERROR "bin holds more than the two programs: ${on_path}")
endif()
foreach(file share/applications/vorlix.desktop share/icons/hicolor/scalable/apps/vorlix.svg
             share/metainfo/example.quendal.vorlix.metainfo.xml
             share/bash-completion/completions/vorlix-cli share/man/man1/vorlix.1.gz
             share/man/man1/vorlix-cli.1.gz share/doc/vorlix/copyright
             share/doc/vorlix/changelog.gz)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# Staged for /usr as the package is, the links to Debian's tools are relative too, so the
# package holds no absolute link.
set(stage ${WORK_DIR}/stage)
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${stage}
                        ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install with DESTDIR failed (${rc}):\n${out}")
endif()
foreach(pair "bin/vorlix=../libexec/vorlix/vorlix" "bin/vorlix-cli=../libexec/vorlix/vorlix-cli"
             "libexec/vorlix/flac.exe=../../bin/flac" "libexec/vorlix/metaflac.exe=../../bin/metaflac")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 expected)
  file(READ_SYMLINK ${stage}/usr/${name} link)
  if(NOT link STREQUAL expected)
    message(FATAL_ERROR "staged /usr/${name} links to '${link}', not '${expected}'")
  endif()
endforeach()

# Three seconds of tone, and a FLAC copy so that a tool of the installed tree decodes too.
execute_process(COMMAND sox -n -r 44100 -c 2 -b 16 ${WORK_DIR}/tone.wav synth 3 sine 440 gain -6
                RESULT_VARIABLE rc ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "sox failed: ${out}")
endif()
execute_process(COMMAND flac -s -f -o ${WORK_DIR}/tone.flac ${WORK_DIR}/tone.wav RESULT_VARIABLE rc)

set(ENV{TMPDIR} ${WORK_DIR}/tmp)
execute_process(COMMAND ${prefix}/bin/vorlix-cli -o ${WORK_DIR}/out.m4a ${WORK_DIR}/tone.wav ${WORK_DIR}/tone.flac
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT EXISTS ${WORK_DIR}/out.m4a)
  message(FATAL_ERROR "the installed vorlix-cli failed (${rc}):\n${out}")
endif()
execute_process(COMMAND ffprobe -v error -show_entries chapter=id -of csv=p=0 ${WORK_DIR}/out.m4a
                OUTPUT_VARIABLE chapters RESULT_VARIABLE rc)
string(REGEX MATCHALL "[0-9]+" ids "${chapters}")
list(LENGTH ids count)
if(NOT rc EQUAL 0 OR NOT count EQUAL 2)
  message(FATAL_ERROR "expected 2 chapters in the output, found ${count}:\n${chapters}")
endif()
file(GLOB left ${WORK_DIR}/tmp/*)
if(left)
  message(FATAL_ERROR "temporary files left: ${left}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
message(STATUS "installed tree converts: ${count} chapters")
