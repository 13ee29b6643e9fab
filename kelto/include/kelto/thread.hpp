#pragma once

#include <cstddef>
#include <functional>

#include "kelto/error.hpp"

namespace kelto {

// Runs `body` on a new thread whose stack is `stack_bytes` large and waits for it to finish. Fails,
// with the operating system's reason, when such a thread cannot be created.
Result<void> run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> body);

}  // namespace kelto
