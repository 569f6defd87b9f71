// SPDX-License-Identifier: BSD-3-Clause
// The environment of the plugin's tests, set before anything starts: the
// plugin of this build tree and a registry of the tests' own, for this
// process and for every GStreamer tool it runs.
#include <cstdlib>
#include <initializer_list>

namespace {

struct TestEnvironment {
  TestEnvironment() {
    setenv("GST_PLUGIN_PATH", ZORVEX_BUILD_DIR "/gst", 1);
    setenv("GST_REGISTRY", ZORVEX_BUILD_DIR "/gst/registry.bin", 1);
    // No window or sound card is needed; nothing should look for one.
    unsetenv("DISPLAY");
    // The tests' web server is on this machine: souphttpsrc must not ask a
    // proxy for it.
    for (const char* proxy : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      unsetenv(proxy);
#ifdef ZORVEX_GST_PRELOAD
    setenv("LD_PRELOAD", ZORVEX_GST_PRELOAD, 1);
#endif
  }
} environment;

}  // namespace
