// Helpers shared by the test suites: scratch folders, whole-file reads and writes, and
// running the third-party tools that make fixtures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumra::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

std::vector<uint8_t> ReadFileBytes(const std::string& fileName);
void WriteFileBytes(const std::string& fileName, const std::vector<uint8_t>& bytes);

// A fixture under tests/data.
std::string DataFile(const std::string& relativeName);

// Sets an environment variable (or removes it, given no value) for the life of the object,
// then puts the old value back.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, const std::optional<std::string>& value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Runs a program with arguments (no shell); returns its exit status, output in *output.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr);
// True when a program is on the PATH (fixture makers such as ImageMagick's convert).
bool HaveProgram(const std::string& name);

}  // namespace lumra::testing
