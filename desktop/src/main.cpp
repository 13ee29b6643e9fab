#include "app.hpp"
#include "kelto/shell.hpp"

int main() {
    kelto::prepare_engine_environment();  // before any thread
    return dovrenna::run_desktop();
}
