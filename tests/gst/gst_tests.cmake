# SPDX-License-Identifier: BSD-3-Clause
# The plugin's tests (tests/gst, the program test_gst): pipelines in the test
# process and GStreamer's own tools, all with the plugin of this build tree
# (GST_PLUGIN_PATH) and a registry of their own (GST_REGISTRY), so that an
# installed plugin or the user's registry play no part. Included from the
# loop over the test folders, with test_gst defined.
pkg_check_modules(ZORVEX_GST_TESTS REQUIRED IMPORTED_TARGET gstreamer-1.0 gstreamer-app-1.0 gstreamer-check-1.0)
target_link_libraries(test_gst PRIVATE PkgConfig::ZORVEX_GST_TESTS)
add_dependencies(test_gst gstzorvex)

foreach(tool gst-launch-1.0 gst-inspect-1.0 gst-typefind-1.0 gst-discoverer-1.0 gst-play-1.0 metaflac flac)
  string(MAKE_C_IDENTIFIER "ZORVEX_TOOL_${tool}" var)
  find_program(${var} ${tool})
  if(NOT ${var})
    message(STATUS "zorvex: ${tool} is missing; the plugin tests that need it skip")
  endif()
endforeach()
target_compile_definitions(test_gst PRIVATE
  ZORVEX_GST_LAUNCH="${ZORVEX_TOOL_gst_launch_1_0}" ZORVEX_GST_INSPECT="${ZORVEX_TOOL_gst_inspect_1_0}"
  ZORVEX_GST_TYPEFIND="${ZORVEX_TOOL_gst_typefind_1_0}" ZORVEX_GST_DISCOVERER="${ZORVEX_TOOL_gst_discoverer_1_0}"
  ZORVEX_GST_PLAY="${ZORVEX_TOOL_gst_play_1_0}"
  ZORVEX_METAFLAC="${ZORVEX_TOOL_metaflac}" ZORVEX_FLAC="${ZORVEX_TOOL_flac}"
  ZORVEX_BUILD_DIR="${PROJECT_BINARY_DIR}")

# The test program names the plugin folder of this tree (GST_PLUGIN_PATH)
# and a registry of its own (GST_REGISTRY) in its environment, for itself and
# for the tools it starts. GStreamer's tools are not instrumented: in the
# sanitizer build they load the instrumented plugin only with the
# sanitizer's runtime loaded first, and leaks are not looked for, since
# GStreamer keeps much of what it allocates until the process ends.
set(ZORVEX_GST_TEST_ENV "")
if(ZORVEX_SANITIZE)
  target_compile_definitions(test_gst PRIVATE ZORVEX_GST_PRELOAD="${ZORVEX_ASAN_RUNTIME}")
  set(ZORVEX_GST_TEST_ENV
    ASAN_OPTIONS=detect_leaks=0:halt_on_error=1:log_path=${PROJECT_BINARY_DIR}/sanitizer-reports/asan-gst)
endif()

# The first test fills the registry, which the others then share.
add_test(NAME Gst.Registry COMMAND test_gst --gtest_filter=GstRegistry.*)
set_tests_properties(Gst.Registry PROPERTIES FIXTURES_SETUP gst_registry TIMEOUT 120)
if(ZORVEX_GST_TEST_ENV)
  set_tests_properties(Gst.Registry PROPERTIES ENVIRONMENT "${ZORVEX_GST_TEST_ENV}")
endif()
gtest_discover_tests(test_gst DISCOVERY_TIMEOUT 60 TEST_FILTER -GstRegistry.*
  PROPERTIES TIMEOUT 600 FIXTURES_REQUIRED gst_registry ENVIRONMENT "${ZORVEX_GST_TEST_ENV}")
