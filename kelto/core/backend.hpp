// The seam between the portable shell and one engine backend (gtk/, win/). Nothing above this
// header includes an engine or OS header.
#pragma once

#include <cassert>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "kelto/config.hpp"
#include "kelto/error.hpp"
#include "kelto/shell.hpp"
#include "window_description.hpp"

namespace kelto::detail {

using WindowId = std::uint64_t;

using InstancePlacePtr = std::unique_ptr<InstancePlace, void (*)(InstancePlace*)>;

// The single-instance place taken before the shell is built, where the backend takes it that way.
struct EarlyClaim {
    enum class Outcome {
        claimed,      // this process is the instance; `place` holds its claim
        handed_over,  // another one runs and has been asked to bring its windows forward
        at_run,       // the backend takes the place when the shell starts (claim_single_instance)
    };
    Outcome outcome = Outcome::at_run;
    InstancePlacePtr place{nullptr, nullptr};
};
Result<EarlyClaim> claim_instance_place(std::string_view identifier);

class Backend {
  public:
    virtual ~Backend() = default;

    // When the program runs as one instance at most: true when this process is that instance; false
    // when another one runs and has been asked to bring its windows forward (this process then ends).
    // Called before init() on the main thread.
    virtual Result<bool> claim_single_instance(const BuiltInConfig& /*config*/) { return true; }
    // Keeps the place that claim_instance_place() took, in place of claim_single_instance().
    virtual void adopt_instance_place(InstancePlacePtr /*place*/) {}
    // Prepares the engine and the windowing system.
    virtual Result<void> init(const BuiltInConfig& config) = 0;
    // Runs the event loop on the calling thread. `on_started` runs once the loop is running. Returns
    // when the last window has closed, or after quit().
    virtual void run(std::function<void()> on_started) = 0;
    virtual void quit() = 0;
    // Tells the user about a fatal start-up error, where the platform has a way to (a dialog);
    // returns once the user has seen it.
    virtual void show_error(const Error& /*error*/) {}

    // UI thread only. `on_destroyed` runs on the UI thread when the window has gone.
    virtual Result<WindowId> create_window(WindowDescription description,
                                           std::function<void()> on_destroyed) = 0;
    // Any thread: queues `task` for the UI thread and returns at once.
    virtual void post(std::function<void()> task) = 0;
    // UI thread only.
    virtual void evaluate_script(WindowId window, const std::string& script) = 0;
    // `activation_token`: the desktop's permission to take the focus, handed over by whatever asked
    // for it (a notification server, a later start of the program); empty when there is none.
    virtual void focus(WindowId window, std::string_view activation_token) = 0;
    // Any thread: opens `url` in the default browser, from whichever thread the platform wants it.
    virtual void open_in_default_browser(std::string url) = 0;
    // Any thread: opens a link of the page (http or https) in the default browser, later, from the
    // UI thread; by default as open_in_default_browser.
    virtual void open_link(std::string url) { open_in_default_browser(std::move(url)); }

    struct WindowState {
        std::string title;
        std::int64_t inner_x = 0, inner_y = 0, outer_x = 0, outer_y = 0;  // physical pixels
        std::int64_t inner_width = 0, inner_height = 0, outer_width = 0, outer_height = 0;
        double scale_factor = 1.0;
        bool focused = false, maximized = false, minimized = false, fullscreen = false, visible = false;
        bool decorated = true, resizable = true, always_on_top = false;
        bool dark_theme = false;
    };
    // UI thread only; nothing for an unknown window.
    virtual std::optional<WindowState> window_state(WindowId window) = 0;

    // The thread that calls init() is the UI thread from then on; functions that must run there
    // check it in debug builds (assert_ui_thread).
    void bind_ui_thread() { ui_thread_ = std::this_thread::get_id(); }
    void assert_ui_thread() const {
        assert(ui_thread_ == std::this_thread::get_id() && "a UI-thread-only function ran on another thread");
    }

  private:
    std::thread::id ui_thread_;
};

// Defined by the backend folder that is built in.
std::unique_ptr<Backend> make_backend();

}  // namespace kelto::detail
