// SANE's test backend as the only image source. SANE reads the name of its configuration
// folder once per process, so one folder serves the whole process; each device object
// writes its own dll.conf and test.conf there, which SANE reads again at every start.
#pragma once

#include <string>
#include <vector>

namespace lumra::testing {

// The backend's settings at start: one device, a small colour-pattern page at 10 dpi.
inline constexpr const char* kSaneTestConf =
    "number_of_devices 1\n"
    "mode Gray\n"
    "depth 8\n"
    "resolution 10.0\n"
    "test-picture \"Color pattern\"\n"
    "br_x 80.0\n"
    "br_y 100.0\n";

class SaneTestDevice {
 public:
  explicit SaneTestDevice(const std::string& testConf = kSaneTestConf);
  // No backend at all, so no device, until the next device object. (The test backend itself
  // cannot be told to have none.)
  static void RemoveBackends();

  // False where libsane.so.1 cannot be loaded, and in leak-checking builds (the tests that need
  // it are then skipped).
  static bool Available();
  // The configuration folder, as SANE_CONFIG_DIR names it.
  static std::string ConfigFolder();
  // scanimage's picture of the test device with these options (--name=value each) as a
  // binary netpbm file; empty when scanimage fails or is missing.
  static std::vector<uint8_t> ScanimagePicture(const std::vector<std::string>& options);
};

}  // namespace lumra::testing
