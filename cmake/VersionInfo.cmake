# vorlix_embed_version(target [FILE_DESCRIPTION text] [FILE_VERSION a.b.c.d]
#                      [PRODUCT_VERSION a.b.c.d] [STRINGS Key=Value...])
# Builds a version block (fixed part, translation table, string table) from the project
# version and links it into the target's version section, where the version reader finds
# it. STRINGS adds values or replaces the defaults of the same key.
include_guard(GLOBAL)

set(_vorlix_versioninfo_dir ${CMAKE_CURRENT_LIST_DIR})

function(_vorlix_version_generator)
  if(TARGET vorlix_versiongen)
    return()
  endif()
  add_executable(vorlix_versiongen
    ${_vorlix_versioninfo_dir}/VersionInfoGen.cpp
    ${_vorlix_versioninfo_dir}/../platform/VersionBuilder.cpp)
  target_include_directories(vorlix_versiongen PRIVATE ${_vorlix_versioninfo_dir}/..)
  target_link_libraries(vorlix_versiongen PRIVATE vorlix_base)
  # A build tool, not one of the program's: kept out of the program folder.
  set_target_properties(vorlix_versiongen PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/buildtools)
  vorlix_warnings(vorlix_versiongen)
endfunction()

# vorlix_file_version(out): the project version in four parts, a.b.c.d.
function(vorlix_file_version out)
  set(parts)
  foreach(part MAJOR MINOR PATCH TWEAK)
    if("${PROJECT_VERSION_${part}}" STREQUAL "")
      list(APPEND parts 0)
    else()
      list(APPEND parts ${PROJECT_VERSION_${part}})
    endif()
  endforeach()
  list(JOIN parts "." version)
  set(${out} ${version} PARENT_SCOPE)
endfunction()

function(vorlix_embed_version target)
  cmake_parse_arguments(V "" "FILE_DESCRIPTION;FILE_VERSION;PRODUCT_VERSION" "STRINGS" ${ARGN})
  _vorlix_version_generator()

  vorlix_file_version(version)
  if(NOT V_FILE_VERSION)
    set(V_FILE_VERSION ${version})
  endif()
  if(NOT V_PRODUCT_VERSION)
    set(V_PRODUCT_VERSION ${version})
  endif()
  if(NOT V_FILE_DESCRIPTION)
    set(V_FILE_DESCRIPTION "${PROJECT_NAME} audio converter")
  endif()
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()

  set(keys CompanyName FileDescription FileVersion InternalName LegalCopyright
           OriginalFilename ProductName ProductVersion)
  set(value_CompanyName "Quendal")
  set(value_FileDescription "${V_FILE_DESCRIPTION}")
  set(value_FileVersion "${V_FILE_VERSION}")
  set(value_InternalName "${name}")
  set(value_LegalCopyright "Copyright (C) Quendal")
  set(value_OriginalFilename "${name}${CMAKE_EXECUTABLE_SUFFIX}")
  set(value_ProductName "${PROJECT_NAME}")
  set(value_ProductVersion "${V_PRODUCT_VERSION}")
  foreach(pair ${V_STRINGS})
    string(FIND "${pair}" "=" eq)
    if(eq LESS 1)
      message(FATAL_ERROR "vorlix_embed_version: expected Key=Value, got '${pair}'")
    endif()
    string(SUBSTRING "${pair}" 0 ${eq} key)
    math(EXPR from "${eq} + 1")
    string(SUBSTRING "${pair}" ${from} -1 value)
    if(NOT key IN_LIST keys)
      list(APPEND keys ${key})
    endif()
    set(value_${key} "${value}")
  endforeach()
  set(args)
  foreach(key ${keys})
    list(APPEND args "${key}=${value_${key}}")
  endforeach()

  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_versioninfo.cpp)
  # Written only when the values change, so that a new version regenerates the block.
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}_versioninfo.values)
  string(REPLACE ";" "\n" listing "${V_FILE_VERSION};${V_PRODUCT_VERSION};${args}")
  file(CONFIGURE OUTPUT ${stamp} CONTENT "${listing}\n" @ONLY)
  add_custom_command(OUTPUT ${out}
    COMMAND vorlix_versiongen ${out} ${V_FILE_VERSION} ${V_PRODUCT_VERSION} ${args}
    DEPENDS vorlix_versiongen ${stamp}
    COMMENT "Version block for ${target} (${V_FILE_VERSION})"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
  set_target_properties(${target} PROPERTIES
    VORLIX_FILE_VERSION "${V_FILE_VERSION}" VORLIX_PRODUCT_VERSION "${V_PRODUCT_VERSION}")
endfunction()
