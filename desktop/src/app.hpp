#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "kelto/config.hpp"
#include "kelto/error.hpp"

namespace dovrenna {

// The pieces that start-up is assembled from. The program always uses the defaults; tests substitute
// single pieces to reach the failure paths.
struct StartupParts {
    std::size_t config_thread_stack_bytes = std::size_t{8} * 1024 * 1024;
    std::function<kelto::Result<kelto::BuiltInConfig>()> build_config;  // empty: generated
    std::string service_origin;                                         // empty: built-in
    std::vector<std::string> arguments;  // the command line after the program's name
};

// Assembles the shell, runs it on the calling thread until it ends, and returns the program's exit
// code: 0 when the window was closed, 101 after one line on stderr when start-up failed.
int run_desktop(StartupParts parts = {});

}  // namespace dovrenna
