# SPDX-License-Identifier: BSD-3-Clause
# zorvex_expect_targets(<type of zorvex::zorvex>): the three names a project
# links, from the build tree or the installed package, are the libraries
# they must be: zorvex::zorvex the one BUILD_SHARED_LIBS chose (the type
# given), zorvex::zorvex_shared and zorvex::zorvex_static each its own.
function(zorvex_expect_targets default_type)
  foreach(pair "zorvex;${default_type}" "zorvex_shared;SHARED_LIBRARY" "zorvex_static;STATIC_LIBRARY")
    list(GET pair 0 name)
    list(GET pair 1 expected)
    get_target_property(type zorvex::${name} TYPE)
    if(NOT type STREQUAL expected)
      message(FATAL_ERROR "zorvex::${name} is a ${type}, not a ${expected}")
    endif()
  endforeach()
endfunction()
