# Our own targets call this; third-party code keeps its own flags.
function(vorlix_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()
