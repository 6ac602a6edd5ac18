# vorlix_library(NAME DEPS...): every .cpp of the calling folder as one static library, headers
# beside their sources and included from the project root ("console/Cons.h").
function(vorlix_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARGN})
  vorlix_warnings(${name})
endfunction()
