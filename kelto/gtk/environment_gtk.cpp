// The engine's settings for this machine, set before any thread starts (setenv is not thread-safe).
#include <glib.h>

#include "engine_environment.hpp"
#include "kelto/shell.hpp"

namespace kelto {

void prepare_engine_environment() {
    for (const auto& setting : engine_environment("/", [](const char* name) { return g_getenv(name); })) {
        g_setenv(setting.name.c_str(), setting.value.c_str(), TRUE);
    }
}

}  // namespace kelto
