/*
 * Gives the test suites scratch folders, whole-file reads and writes, fixture paths, scoped
 * environment variables and child processes. ScratchDir and ScopedEnvironment undo their work in
 * their destructors. RunProgram gathers a child's stdout and stderr through one pipe, and
 * HaveProgram asks a shell, through RunProgram, whether a name resolves.
 */
#include "tests/support/test_files.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

// posix_spawnp is given the current environment, so a child sees any variable a ScopedEnvironment
// has set.
extern char** environ;

namespace lumra::testing {

ScratchDir::ScratchDir() {
  std::random_device random;
  // The process id and a random number keep folders apart across concurrent test processes and
  // across several ScratchDirs in one process.
  path_ = std::filesystem::temp_directory_path() /
          ("lumra-test-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
  std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(path_, ignored);
}

std::vector<uint8_t> ReadFileBytes(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + fileName);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::string& fileName, const std::vector<uint8_t>& bytes) {
  std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + fileName);
}

std::string DataFile(const std::string& relativeName) { return std::string(LUMRA_TEST_DATA) + "/" + relativeName; }

namespace {
void SetEnvironment(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}
}  // namespace

ScopedEnvironment::ScopedEnvironment(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
  // old_ stays empty when the variable was unset, so the destructor removes it rather than setting
  // it to an empty value.
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  SetEnvironment(name_, value);
}

ScopedEnvironment::~ScopedEnvironment() { SetEnvironment(name_, old_); }

int RunProgram(const std::vector<std::string>& argv, std::string* output) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  ::close(pipeFds[0]);
  if (output) *output = text;
  // A failed spawn reaches here with empty text and gives -1, as does a child ended by a signal.
  if (spawned != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveProgram(const std::string& name) {
  // The name is passed as $0 of the script, so it needs no quoting inside the command string.
  return RunProgram({"sh", "-c", "command -v \"$0\" >/dev/null", name}) == 0;
}

}  // namespace lumra::testing
