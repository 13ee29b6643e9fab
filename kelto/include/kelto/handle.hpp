// One owner type for every native resource that is released by a call: a file descriptor, a socket,
// a Windows HANDLE, an icon, an HSTRING, a GLib allocation. Move-only; the release runs once, when
// the owner goes or is reset.
#pragma once

#include <utility>

namespace kelto {

// `Close` is a function object type whose call releases a T; `Invalid()` is the value that owns
// nothing (nullptr for pointers, -1 for descriptors, INVALID_SOCKET, ...).
template <class T, class Close, auto Invalid = T{}>
class unique_handle {
  public:
    unique_handle() = default;
    explicit unique_handle(T value) : value_(value) {}
    unique_handle(unique_handle&& other) noexcept : value_(other.release()) {}
    unique_handle& operator=(unique_handle&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    unique_handle(const unique_handle&) = delete;
    unique_handle& operator=(const unique_handle&) = delete;
    ~unique_handle() { reset(); }

    T get() const { return value_; }
    explicit operator bool() const { return value_ != static_cast<T>(Invalid); }

    // Gives up ownership without releasing.
    [[nodiscard]] T release() { return std::exchange(value_, static_cast<T>(Invalid)); }

    void reset(T value = static_cast<T>(Invalid)) {
        const T old = std::exchange(value_, value);
        if (old != static_cast<T>(Invalid)) {
            Close{}(old);
        }
    }

  private:
    T value_ = static_cast<T>(Invalid);
};

}  // namespace kelto
