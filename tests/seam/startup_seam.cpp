// Runs the program's start-up with one piece replaced, so that tests reach each fatal failure:
//   startup_seam thread   the configuration thread cannot be created (an impossible stack size)
//   startup_seam config   building the configuration fails
//   startup_seam window   window `main` cannot be created (a service origin that does not parse)
#include <cstdio>
#include <string_view>

#include "app.hpp"

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    dovrenna::StartupParts parts;
    if (mode == "thread") {
        parts.config_thread_stack_bytes = std::size_t{1} << 62;
    } else if (mode == "config") {
        parts.build_config = [] {
            return kelto::Result<kelto::BuiltInConfig>(kelto::fail(kelto::Error::Kind::other, "seam"));
        };
    } else if (mode == "window") {
        parts.service_origin = "no origin at all";
    } else {
        std::fprintf(stderr, "usage: startup_seam thread|config|window\n");
        return 2;
    }
    return dovrenna::run_desktop(std::move(parts));
}
