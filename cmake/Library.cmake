# vorlix_library(NAME [PUBLIC libs...] [PRIVATE libs...]): every .cpp of the calling folder as
# one static library, headers beside their sources and included from the project root
# ("console/Cons.h"). A library its headers include is PUBLIC, one only its sources use
# PRIVATE, so a user of the library sees only what the headers expose.
function(vorlix_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} ${ARGN})
  vorlix_warnings(${name})
endfunction()
