#include "platform/shell.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "platform/spawn_actions.h"

extern char** environ;

namespace lumra {

namespace {

std::string& Opener() {
  static std::string opener = "xdg-open";
  return opener;
}

}  // namespace

std::string ShellOpener() { return Opener(); }
void SetShellOpener(const std::string& program) { Opener() = program; }

bool ShellOpen(const std::string& file, const std::string& /*parameters*/, const std::string& directory,
               int /*showCommand*/) {
  std::string program = Opener();
  std::string document = file;
  std::vector<char*> argv{program.data(), document.data(), nullptr};

  SpawnActions actions;
  if (!directory.empty() && posix_spawn_file_actions_addchdir_np(actions.get(), directory.c_str()) != 0)
    return false;
  pid_t child = 0;
  if (posix_spawnp(&child, program.c_str(), actions.get(), nullptr, argv.data(), environ) != 0) return false;
  // The opener may outlive the call (it can wait for the viewer it starts): reap it aside.
  std::thread([child] { waitpid(child, nullptr, 0); }).detach();
  return true;
}

}  // namespace lumra
