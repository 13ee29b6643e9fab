// Starting Windows programs with an argument list (the arguments are quoted by the standard rules).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace dovrenna::platform {

// Runs `program` with `arguments`, standard input from the null device and standard output and
// error into pipes that are read to their end and discarded; waits for it without a limit. Every
// failure, and the exit status, is ignored.
void run_and_wait(const std::filesystem::path& program, const std::vector<std::string>& arguments);

// Starts `program` with the command line `command_line` and default settings (no flags, nothing
// inherited but what Windows gives every child) and closes its handles at once. False when the
// process could not be started.
bool start_detached(const std::filesystem::path& program, const std::string& command_line);

}  // namespace dovrenna::platform
