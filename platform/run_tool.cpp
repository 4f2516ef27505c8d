/*
 * Runs an external program with posix_spawnp and optionally captures its standard output through a
 * pipe; ToolOnPath checks for an executable of a given name on the PATH. RunTool builds the
 * argument vector, sets up the pipe before spawning, reads it to end of file and then reaps the
 * child.
 */
#include "platform/run_tool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "platform/spawn_actions.h"

extern char** environ;

namespace lumra {

bool RunTool(const std::vector<std::string>& arguments, std::string* output) {
  // posix_spawnp takes mutable char pointers, so argv points into this copy.
  std::vector<std::string> owned = arguments;
  std::vector<char*> argv;
  for (std::string& argument : owned) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int pipeEnds[2] = {-1, -1};
  SpawnActions actions;
  if (output != nullptr) {
    // O_CLOEXEC keeps both pipe ends out of the child, except as the descriptor duplicated onto
    // its standard output.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_adddup2(actions.get(), pipeEnds[1], STDOUT_FILENO);
  }
  pid_t child = 0;
  const bool started = posix_spawnp(&child, argv[0], actions.get(), nullptr, argv.data(), environ) == 0;
  if (output != nullptr) {
    ::close(pipeEnds[1]);
    std::array<char, 4096> chunk{};
    while (started) {
      const ssize_t got = ::read(pipeEnds[0], chunk.data(), chunk.size());
      if (got > 0) output->append(chunk.data(), static_cast<size_t>(got));
      else if (got == 0 || errno != EINTR) break;
    }
    ::close(pipeEnds[0]);
  }
  if (!started) return false;
  int status = 0;
  // Retries on EINTR; any other waitpid error counts as failure.
  while (::waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool ToolOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "");
  // Empty PATH entries are skipped rather than read as the current directory.
  for (std::string folder; std::getline(folders, folder, ':');)
    if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

}  // namespace lumra
