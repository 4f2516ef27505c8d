// A stand-in for the desktop's opener, for tests of what the windows hand to the shell.
#pragma once

#include <QTest>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/shell.h"
#include "tests/support/test_files.h"

namespace lumra::testing {

// An opener that writes each argument it gets on a line of its own, and its folder.
class FakeOpener {
 public:
  FakeOpener() {
    std::ofstream script(program_);
    script << "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" << record_
           << ".tmp'\nmv '" << record_ << ".tmp' '" << record_ << "'\n";
    script.close();
    std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
    previous_ = ShellOpener();
    SetShellOpener(program_);
  }
  ~FakeOpener() { SetShellOpener(previous_); }

  std::string Record() const {
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(record_); }, 5000));
    const std::vector<uint8_t> bytes = ReadFileBytes(record_);
    return {bytes.begin(), bytes.end()};
  }
  std::string Folder(const std::string& name) const { return dir_.File(name); }

 private:
  ScratchDir dir_;
  std::string program_ = dir_.File("opener");
  std::string record_ = dir_.File("record");
  std::string previous_;
};

}  // namespace lumra::testing
