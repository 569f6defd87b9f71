# SPDX-License-Identifier: BSD-3-Clause
# What a Windows build adds for the people who use it there: version
# information, a manifest and an icon in the programs and the DLL (windres,
# the toolchain's CMAKE_RC_COMPILER), an import library MSVC links
# (zorvex.lib, with its zorvex.def), and the release zip that
# "cmake --build build-windows --target package" makes with CPack, beside
# the winget and scoop manifests filled with its name, version and SHA-256.

# The copyright line is the licence's own.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE ZORVEX_COPYRIGHT REGEX "^Copyright \\(c\\) " LIMIT_COUNT 1)
if(NOT ZORVEX_COPYRIGHT)
  message(FATAL_ERROR "LICENSE has no line \"Copyright (c) ...\" for the programs' version information")
endif()

# Gives target (the file file, a program or the DLL) its version information
# from the project's one version; a program also gets the application
# manifest and the icon.
function(zorvex_windows_resources target file description)
  get_filename_component(ZORVEX_RC_NAME ${file} NAME_WE)
  set(ZORVEX_RC_FILE ${file})
  set(ZORVEX_RC_DESCRIPTION ${description})
  set(ZORVEX_RC_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  set(ZORVEX_RC_VERSION_DOTS "${PROJECT_VERSION}.0")
  set(dir ${PROJECT_BINARY_DIR}/resources)
  if(file MATCHES "\\.exe$")
    set(ZORVEX_RC_FILE_TYPE VFT_APP)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.manifest.in ${dir}/${file}.manifest @ONLY)
    set(icon ${PROJECT_SOURCE_DIR}/packaging/windows/zorvex.ico)
    set(ZORVEX_RC_PROGRAM_RESOURCES
      "CREATEPROCESS_MANIFEST_RESOURCE_ID RT_MANIFEST \"${dir}/${file}.manifest\"\n1 ICON \"${icon}\"")
    # Files windres reads, which CMake does not scan for.
    set(depends "${icon};${dir}/${file}.manifest")
  else()
    set(ZORVEX_RC_FILE_TYPE VFT_DLL)
    set(ZORVEX_RC_PROGRAM_RESOURCES "")
    set(depends "")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/resources.rc.in ${dir}/${file}.rc @ONLY)
  target_sources(${target} PRIVATE ${dir}/${file}.rc)
  set_source_files_properties(${dir}/${file}.rc PROPERTIES OBJECT_DEPENDS "${depends}")
endfunction()

zorvex_windows_resources(zorvex zorvex.exe "zorvex: decoder of ZRQ compressed audio")
zorvex_windows_resources(zrqenc zrqenc.exe "zrqenc: the zorvex project's test-stream encoder")
zorvex_windows_resources(zorvex_shared zorvex.dll "libzorvex: the ZRQ decoding library")

# MSVC links a DLL through an import library of its own kind: ld writes
# the DLL's exports as a module-definition file while it links the DLL, and
# dlltool makes zorvex.lib from that file. (libzorvex.dll.a serves MinGW.)
set(ZORVEX_DEF_FILE ${PROJECT_BINARY_DIR}/zorvex.def)
set(ZORVEX_MSVC_IMPORT_LIBRARY ${PROJECT_BINARY_DIR}/zorvex.lib)
target_link_options(zorvex_shared PRIVATE "-Wl,--output-def,${ZORVEX_DEF_FILE}")
# dlltool names the library's symbols after the path it is given: the file
# names alone, so that no folder of the build machine goes into zorvex.lib.
add_custom_command(TARGET zorvex_shared POST_BUILD
  COMMAND ${CMAKE_DLLTOOL} -m i386:x86-64 -d zorvex.def -D $<TARGET_FILE_NAME:zorvex_shared> -l zorvex.lib
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
  BYPRODUCTS ${ZORVEX_DEF_FILE} ${ZORVEX_MSVC_IMPORT_LIBRARY}
  VERBATIM)
install(FILES ${ZORVEX_MSVC_IMPORT_LIBRARY} ${ZORVEX_DEF_FILE} DESTINATION ${CMAKE_INSTALL_LIBDIR})

# What the zip has beside the install tree's usual files: the examples, as
# programs beside zorvex.dll (where Windows finds it) and as sources, and
# the README as text, which Notepad opens.
if(ZORVEX_EXAMPLES)
  install(TARGETS example_stream_info example_decode_to_wav example_feed_decode RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/examples/stream_info.c ${PROJECT_SOURCE_DIR}/examples/decode_to_wav.c
  ${PROJECT_SOURCE_DIR}/examples/feed_decode.c DESTINATION examples)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION . RENAME README.txt)

# The release zip, when zorvex is the project being built (a parent project
# packages itself): zorvex-VERSION-win64.zip, with one folder of the same
# name inside, the programs and the DLL stripped. The Python package, which
# the Windows wheel carries, stays out (component "python").
if(PROJECT_IS_TOP_LEVEL)
  set(CPACK_PACKAGE_NAME zorvex)
  set(CPACK_PACKAGE_VENDOR "the zorvex authors")
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Decoder of ZRQ compressed audio (stream versions 4 to 7) into PCM")
  set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME zorvex-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};zorvex;Unspecified;/")
  # Where the release will be downloaded from, for the manifests; a placeholder
  # until the project publishes one.
  set(ZORVEX_RELEASE_URL "https://zorvex.invalid/releases/${PROJECT_VERSION}" CACHE STRING
    "The web folder the release zip is published in, named by the winget and scoop manifests")
  set(ZORVEX_HOMEPAGE "https://zorvex.invalid/" CACHE STRING "The project's home page, named by the manifests")
  set(CPACK_ZORVEX_RELEASE_URL ${ZORVEX_RELEASE_URL})
  set(CPACK_ZORVEX_HOMEPAGE ${ZORVEX_HOMEPAGE})
  set(CPACK_ZORVEX_COPYRIGHT ${ZORVEX_COPYRIGHT})
  set(CPACK_ZORVEX_MANIFEST_TEMPLATES ${PROJECT_SOURCE_DIR}/packaging)
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_manifests.cmake)
  set(CPACK_SOURCE_GENERATOR "")
  include(CPack)
endif()
