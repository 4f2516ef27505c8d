// Starting the desktop's helper programs: each is started directly with an argument
// vector, never through a shell, so no character of a file name can change what runs.
#pragma once

#include <string>
#include <vector>

namespace lumra {

// Runs a program from the PATH with exactly these arguments and waits for it. True when it
// exited with status 0; its standard output goes to `output` when one is given.
bool RunTool(const std::vector<std::string>& arguments, std::string* output = nullptr);

// True when a program of that name is an executable file on the PATH.
bool ToolOnPath(const std::string& program);

}  // namespace lumra
