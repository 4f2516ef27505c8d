#include "tests/support/sane_test_device.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/scanner.h"
#include "tests/support/test_files.h"

namespace lumra::testing {

namespace {

const ScratchDir& Folder() {
  // Lives as long as the process: SANE keeps the folder's name from its first start.
  static const ScratchDir folder;
  static const bool named = [] {
    WriteFileBytes(folder.File("dll.conf"), {'t', 'e', 's', 't', '\n'});
    return setenv("SANE_CONFIG_DIR", folder.Path().c_str(), 1) == 0;
  }();
  EXPECT_TRUE(named);
  return folder;
}

}  // namespace

SaneTestDevice::SaneTestDevice(const std::string& testConf) {
  WriteFileBytes(Folder().File("dll.conf"), {'t', 'e', 's', 't', '\n'});
  WriteFileBytes(Folder().File("test.conf"), std::vector<uint8_t>(testConf.begin(), testConf.end()));
}

bool SaneTestDevice::Available() {
#ifdef __SANITIZE_ADDRESS__
  // SANE's backends keep allocations they never free and are unloaded by sane_exit, so the
  // leak checker reports them without a module to tell them from ours: these runs go without.
  return false;
#endif
  void* library = dlopen(DefaultSaneLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  dlclose(library);
  return true;
}

void SaneTestDevice::RemoveBackends() { WriteFileBytes(Folder().File("dll.conf"), {}); }

std::string SaneTestDevice::ConfigFolder() { return Folder().Path().string(); }

std::vector<uint8_t> SaneTestDevice::ScanimagePicture(const std::vector<std::string>& options) {
  if (!HaveProgram("scanimage")) return {};
  const std::string out = Folder().File("scanimage.pnm");
  std::vector<std::string> argv{"scanimage", "--device-name=test:0", "--format=pnm", "--output-file=" + out};
  for (const std::string& option : options) argv.push_back("--" + option);
  std::string messages;
  if (RunProgram(argv, &messages) != 0) {
    ADD_FAILURE() << "scanimage failed: " << messages;
    return {};
  }
  // scanimage puts a comment line after the magic number, which our netpbm reader does not take.
  std::vector<uint8_t> picture = ReadFileBytes(out);
  const std::string comment = "\n# SANE data follows";
  if (picture.size() > 2 + comment.size() && std::equal(comment.begin(), comment.end(), picture.begin() + 2))
    picture.erase(picture.begin() + 2, picture.begin() + 2 + static_cast<ptrdiff_t>(comment.size()));
  return picture;
}

}  // namespace lumra::testing
