#include <algorithm>
#include <utility>

#include "app.hpp"
#include "kelto/shell.hpp"

int main(int argc, char** argv) {
    kelto::prepare_engine_environment();  // before any thread
    dovrenna::StartupParts parts;
    parts.arguments.assign(argv + std::min(argc, 1), argv + argc);
    return dovrenna::run_desktop(std::move(parts));
}
