#include "app.hpp"

int main() {
    return dovrenna::run_desktop();
}
