#include <windows.h>

#include "kelto/thread.hpp"
#include "win_handle.hpp"

namespace kelto {

Result<void> run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> body) {
    auto entry = [](void* data) -> DWORD {
        (*static_cast<std::function<void()>*>(data))();
        return 0;
    };
    // The start-up thread: owned by this function, which waits for it before returning. The size is
    // a reservation, so that the stack is reserved, not committed, up front.
    const win::Handle thread(
        CreateThread(nullptr, stack_bytes, entry, &body, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    if (!thread) {
        return std::unexpected(last_win32_error());
    }
    WaitForSingleObject(thread.get(), INFINITE);
    return {};
}

}  // namespace kelto
