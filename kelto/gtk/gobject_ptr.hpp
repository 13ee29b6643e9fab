// Owners for GLib and GObject resources, all unique_handle, and the signal connections of a window,
// undone when their owner goes.
#pragma once

#include <glib-object.h>

#include <utility>

#include "kelto/handle.hpp"

namespace kelto::gtk {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
// One reference to a GObject.
template <class T>
using GObjectPtr = unique_handle<T*, GObjectUnref>;

// A new reference to `object`, which the caller already holds one to.
template <class T>
GObjectPtr<T> add_reference(T* object) {
    return GObjectPtr<T>(static_cast<T*>(g_object_ref(object)));
}

struct GFreeCall {
    void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = unique_handle<gchar*, GFreeCall>;

struct GStrvFreeCall {
    void operator()(gchar** strings) const { g_strfreev(strings); }
};
using GStrvPtr = unique_handle<gchar**, GStrvFreeCall>;

struct GStringListFreeCall {
    void operator()(GList* list) const { g_list_free_full(list, g_free); }
};
// A list of strings, each allocated with g_malloc.
using GStringListPtr = unique_handle<GList*, GStringListFreeCall>;

struct GErrorFreeCall {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = unique_handle<GError*, GErrorFreeCall>;

struct GBytesUnrefCall {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using GBytesPtr = unique_handle<GBytes*, GBytesUnrefCall>;

struct GSourceUnrefCall {
    void operator()(GSource* source) const { g_source_unref(source); }
};
using GSourcePtr = unique_handle<GSource*, GSourceUnrefCall>;

struct GMainContextUnrefCall {
    void operator()(GMainContext* context) const { g_main_context_unref(context); }
};
using GMainContextPtr = unique_handle<GMainContext*, GMainContextUnrefCall>;

struct GMainLoopUnrefCall {
    void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
};
using GMainLoopPtr = unique_handle<GMainLoop*, GMainLoopUnrefCall>;

// A handler connected to a signal of `instance`; disconnected when this goes. It holds a reference to
// the instance, so that the disconnection never reaches an object that is already gone.
class SignalConnection {
  public:
    SignalConnection() = default;
    template <class T>
    SignalConnection(T* instance, const char* signal, GCallback handler, gpointer data)
        : instance_(add_reference(G_OBJECT(instance))),
          id_(g_signal_connect(instance, signal, handler, data)) {}
    SignalConnection(SignalConnection&& other) noexcept
        : instance_(std::move(other.instance_)), id_(std::exchange(other.id_, 0)) {}
    SignalConnection& operator=(SignalConnection&& other) noexcept {
        if (this != &other) {
            disconnect();
            instance_ = std::move(other.instance_);
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    ~SignalConnection() { disconnect(); }

  private:
    void disconnect() {
        if (id_ != 0 && instance_ && g_signal_handler_is_connected(instance_.get(), id_)) {
            g_signal_handler_disconnect(instance_.get(), id_);
        }
        id_ = 0;
        instance_.reset();
    }
    GObjectPtr<GObject> instance_;
    gulong id_ = 0;
};

}  // namespace kelto::gtk
