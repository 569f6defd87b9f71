# SPDX-License-Identifier: BSD-3-Clause
# Run by CPack once the release zip is made (CPACK_POST_BUILD_SCRIPTS): fills
# the winget and scoop manifests of packaging/ with the zip's name, folder,
# download address and SHA-256, into packaging/ of the folder the zip is
# put in (CPACK_PACKAGE_DIRECTORY: the build folder, or cpack's -B):
#   packaging/winget/zorvex.zorvex.yaml, .installer.yaml, .locale.en-US.yaml
#   packaging/scoop/zorvex.json
# CPack hands the variables of CPackConfig.cmake and the files it made
# (CPACK_PACKAGE_FILES), still in its working folder, from where it copies
# them unchanged.
list(FILTER CPACK_PACKAGE_FILES INCLUDE REGEX "\\.zip$")
list(LENGTH CPACK_PACKAGE_FILES count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "package manifests: one zip expected, CPack made: ${CPACK_PACKAGE_FILES}")
endif()
set(zip ${CPACK_PACKAGE_FILES})
get_filename_component(ZORVEX_ZIP_NAME ${zip} NAME)
get_filename_component(ZORVEX_ZIP_FOLDER ${zip} NAME_WLE)
set(out ${CPACK_PACKAGE_DIRECTORY})
file(SHA256 ${zip} ZORVEX_ZIP_SHA256)
# winget writes the digest in capitals, scoop in small letters.
string(TOUPPER ${ZORVEX_ZIP_SHA256} ZORVEX_ZIP_SHA256_CAPITALS)
set(ZORVEX_VERSION ${CPACK_PACKAGE_VERSION})
set(ZORVEX_ZIP_URL "${CPACK_ZORVEX_RELEASE_URL}/${ZORVEX_ZIP_NAME}")
set(ZORVEX_HOMEPAGE ${CPACK_ZORVEX_HOMEPAGE})
set(ZORVEX_SUMMARY ${CPACK_PACKAGE_DESCRIPTION_SUMMARY})
set(ZORVEX_COPYRIGHT ${CPACK_ZORVEX_COPYRIGHT})
foreach(manifest
    winget/zorvex.zorvex.yaml winget/zorvex.zorvex.installer.yaml winget/zorvex.zorvex.locale.en-US.yaml
    scoop/zorvex.json)
  configure_file(${CPACK_ZORVEX_MANIFEST_TEMPLATES}/${manifest}.in ${out}/packaging/${manifest} @ONLY)
endforeach()
message(STATUS "package manifests: ${out}/packaging (SHA-256 ${ZORVEX_ZIP_SHA256})")
