# SPDX-License-Identifier: BSD-3-Clause
# The version is defined once, in include/zorvex.h. The Python package
# (python/zorvex/__init__.py, which setuptools reads) and the npm package
# (js/package.json and its lock file) repeat it because their tools read it
# there; a release that moved one and not the others would ship packages that
# disagree on what they are, so the configure step refuses it. A tree that
# holds only the library's sources (the Python sdist's, an archive made for
# FetchContent) has no such files, and nothing to disagree with.
function(zorvex_check_manifest_versions source_dir version)
  set(mismatches "")
  if(EXISTS ${source_dir}/python/zorvex/__init__.py)
    file(STRINGS ${source_dir}/python/zorvex/__init__.py python_line REGEX "^__version__ = ")
    if(NOT python_line STREQUAL "__version__ = \"${version}\"")
      list(APPEND mismatches "python/zorvex/__init__.py (${python_line})")
    endif()
  endif()
  foreach(manifest js/package.json js/package-lock.json)
    if(NOT EXISTS ${source_dir}/${manifest})
      continue()
    endif()
    file(READ ${source_dir}/${manifest} text)
    string(JSON found ERROR_VARIABLE error GET "${text}" version)
    if(NOT found STREQUAL version)
      list(APPEND mismatches "${manifest} (${found}${error})")
    endif()
  endforeach()
  if(mismatches)
    list(JOIN mismatches ", " mismatches)
    message(FATAL_ERROR "include/zorvex.h says version ${version}, but ${mismatches} "
      "name another: move them together")
  endif()
endfunction()
