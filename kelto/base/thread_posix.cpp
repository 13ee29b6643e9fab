#include <pthread.h>

#include "kelto/handle.hpp"
#include "kelto/thread.hpp"

namespace kelto {
namespace {

struct DestroyAttributes {
    void operator()(pthread_attr_t* attributes) const { pthread_attr_destroy(attributes); }
};

}  // namespace

Result<void> run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> body) {
    pthread_attr_t attributes;
    if (int error = pthread_attr_init(&attributes); error != 0) {
        return std::unexpected(from_errno(error));
    }
    const unique_handle<pthread_attr_t*, DestroyAttributes> attributes_owner(&attributes);
    if (int error = pthread_attr_setstacksize(&attributes, stack_bytes); error != 0) {
        return std::unexpected(from_errno(error));
    }
    // The start-up thread: owned by this function, which joins it before returning.
    pthread_t thread{};
    auto entry = [](void* data) -> void* {
        (*static_cast<std::function<void()>*>(data))();
        return nullptr;
    };
    if (int error = pthread_create(&thread, &attributes, entry, &body); error != 0) {
        return std::unexpected(from_errno(error));
    }
    pthread_join(thread, nullptr);
    return {};
}

}  // namespace kelto
