// The kelto shell: native windows hosting a web view each, an event loop on the main thread,
// facilities (plug-ins), and handles that let any thread reach the running shell.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelto/commands.hpp"
#include "kelto/config.hpp"
#include "kelto/error.hpp"
#include "kelto/url.hpp"

namespace kelto {

namespace detail {
class ShellCore;
struct WindowDescription;
}  // namespace detail

// What a navigation hook is told about a navigation that is about to start.
struct Navigation {
    std::string_view url;                   // the full URL text, as the engine serialised it
    std::optional<std::string_view> query;  // its query component, if it has one
    std::string_view page_url;              // the page the web view shows now; empty before the first
    // True only when the engine vouches that this navigation is the top frame's own: it navigates
    // the top frame, started by the document shown there. False whenever that is not known.
    bool top_frame = false;
    // Reached by a server redirect of an earlier navigation.
    bool redirect = false;
    // The request's Referer, where the engine reports one (WebKitGTK); empty when none was sent or the
    // engine tells the top frame's own navigations apart by itself (WebView2). How much of the
    // starting document's URL it holds is up to that document's referrer policy.
    std::string_view referrer;
};

// Called on the UI thread before each navigation the engine reports (the first load and redirects
// included; on some engines frames below the top one too); returning false cancels the navigation.
// It must return quickly.
using NavigationHook = std::function<bool(const Navigation&)>;

// A page's request for a new window: a link with a target of its own, a modified or middle click,
// window.open. The shell never creates a window or web view for it; the hook decides what else happens.
struct NewWindowRequest {
    std::string_view url;
    std::string_view page_url;  // the page that asked
    bool user_gesture = false;  // the player started it (a click, a key)
};
using NewWindowHook = std::function<void(const NewWindowRequest&)>;

struct LogicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

class ShellHandle;

// Settings of the engine that depend on this machine (environment variables). Call it first in main,
// before any thread starts: setting the environment is not safe while other threads may read it.
void prepare_engine_environment();

// A window found by its label. Cheap to copy and usable from any thread: requests are queued for
// the UI thread and never block the caller; they are dropped if the window is gone by then.
class Window {
  public:
    const std::string& label() const { return label_; }
    void evaluate_script(std::string script) const;
    // Brings the window forward. `activation_token`: an activation token (Wayland's xdg-activation) or
    // startup id (X11) that the desktop gave for this, without which a desktop may only flag the
    // window; empty when there is none.
    void request_focus(std::string activation_token = {}) const;

  private:
    friend class ShellHandle;
    friend class WindowBuilder;
    Window(std::shared_ptr<detail::ShellCore> core, std::string label);
    std::shared_ptr<detail::ShellCore> core_;
    std::string label_;
};

// A script a facility injects into the top frame of pages, at document start, in the page's own world.
struct PageScript {
    std::string source;
    bool local_only = false;  // only pages of the internal origin, or every page
};

// Base of every facility. A facility is registered with the builder and owned by the shell.
class Facility {
  public:
    virtual ~Facility() = default;
    virtual std::string_view name() const = 0;
    // Called once on the UI thread when the shell exists, before the setup hook.
    virtual void attach(const ShellHandle& /*shell*/) {}
    virtual std::vector<PageScript> page_scripts() const { return {}; }
    // Answers a call of "plugin:<name()>|<command>" that the permission check has let through;
    // nothing when the facility has no such command. UI thread.
    virtual std::optional<CommandResult> handle_command(std::string_view /*command*/,
                                                        const CommandArgs& /*args*/) {
        return std::nullopt;
    }
};

// A reference-counted handle to the running shell. Clones are cheap (an atomic increment) and may
// be moved to and used from any thread.
class ShellHandle {
  public:
    std::optional<Window> window(std::string_view label) const;
    const BuiltInConfig& config() const;
    // Opens `url` in the user's default browser as the desktop's own launcher would, so that the
    // browser may come to the front (Linux: from the UI thread, with the display's launch context,
    // which gives it an activation token or startup id, and without the engine-only variables of
    // this process). Any thread; returns at once, and a failure is silent.
    void open_in_default_browser(std::string url) const;
    // Opens a link that the page asked to open (http or https only) in the user's default browser.
    // Windows: from the UI thread once the current work there is done, through the shell's
    // association, never through cmd, so every character of a URL is kept; Linux: as
    // open_in_default_browser(). Any thread; returns at once, and a failure is silent.
    void open_link(std::string url) const;

    template <class T>
    T* facility() const {
        for (Facility* candidate : facilities()) {
            if (auto* found = dynamic_cast<T*>(candidate)) {
                return found;
            }
        }
        return nullptr;
    }

    // A handle that does not keep the shell alive: for what the shell itself owns (a facility's
    // callbacks), which would otherwise keep it from ever ending.
    class Weak {
      public:
        std::optional<ShellHandle> lock() const;

      private:
        friend class ShellHandle;
        std::weak_ptr<detail::ShellCore> core_;
    };
    Weak weak() const;

  private:
    friend class detail::ShellCore;
    friend class WindowBuilder;
    explicit ShellHandle(std::shared_ptr<detail::ShellCore> core);
    std::vector<Facility*> facilities() const;
    std::shared_ptr<detail::ShellCore> core_;
};

// Describes and creates a window with its web view. Use on the UI thread (the setup hook runs there).
class WindowBuilder {
  public:
    WindowBuilder(const ShellHandle& shell, std::string label, Url content);
    WindowBuilder(WindowBuilder&&) noexcept;
    WindowBuilder& operator=(WindowBuilder&&) noexcept;
    ~WindowBuilder();
    WindowBuilder& title(std::string title);
    WindowBuilder& inner_size(LogicalSize size);
    WindowBuilder& min_inner_size(LogicalSize size);
    WindowBuilder& resizable(bool resizable);
    WindowBuilder& centered(bool centered);
    WindowBuilder& user_agent(std::string user_agent);
    WindowBuilder& on_navigation(NavigationHook hook);
    WindowBuilder& on_new_window(NewWindowHook hook);
    // The built-in file (its key, "/offline.html") shown instead of the engine's error page when the
    // content cannot be reached; the window then retries by itself (after 2, 4, 8 ... seconds, at
    // most a minute apart, and at once when the network comes back). A web process that dies or
    // hangs is replaced and the page loaded again; the third time within five minutes the page is
    // shown instead. Its text "__KELTO_REASON__" becomes network, timeout, tls or crash.
    WindowBuilder& offline_page(std::string asset_key);
    // The keys of a browser window (reload, zoom, full screen) and a context menu of editing and link
    // entries only; developer tools in debug builds only.
    WindowBuilder& browser_keys(bool enabled);
    // The page's timers keep their pace while the window is minimised or covered: no throttling of
    // hidden pages by the engine.
    WindowBuilder& active_in_background(bool enabled);
    Result<Window> build();

  private:
    std::shared_ptr<detail::ShellCore> core_;
    std::unique_ptr<detail::WindowDescription> description_;
};

// Called once on the UI thread after the event loop has started and before any window exists.
using SetupHook = std::function<Result<void>(const ShellHandle&)>;

namespace detail {
struct InstancePlace;  // the backend's hold on the program's one place in the session
}  // namespace detail

class Builder {
  public:
    Builder();
    ~Builder();
    Builder(Builder&&) noexcept;
    Builder& operator=(Builder&&) noexcept;

    Builder& facility(std::unique_ptr<Facility> facility);
    Builder& setup(SetupHook hook);
    // At most one running instance per user session, under the application identifier: a later
    // start brings the running instance's windows forward, and its run() returns 0 at once, before
    // anything else (the setup hook included) happens. Where the platform has no way to tell
    // (no session bus), every start runs on its own.
    Builder& single_instance(bool enabled);
    // single_instance(true), with the place taken at once, before the configuration and the shell are
    // built, for the program whose application identifier is `identifier`: a later start hands over
    // to the running instance as the first thing it does (a process that the desktop started from a
    // click may take the foreground only for a short time, and hands that right over). False when
    // this start has handed over: the program then ends with 0, and run() must not be called. Where
    // the platform takes the place only as the shell starts (GApplication on Linux), it is taken then.
    Result<bool> claim_single_instance_now(std::string_view identifier);

    // Builds the shell with `config` and runs its event loop on the calling thread until it ends, and
    // returns the exit status for the program: 0 once the last window has closed; 101 when the setup
    // hook failed (the shell has then written its line to stderr and shown the error where the
    // platform can). An error when the shell could not be built or run. Everything the shell owns,
    // facilities included, is released before this returns.
    Result<int> run(BuiltInConfig config) &&;

  private:
    std::vector<std::unique_ptr<Facility>> facilities_;
    SetupHook setup_;
    bool single_instance_ = false;
    std::unique_ptr<detail::InstancePlace, void (*)(detail::InstancePlace*)> place_{nullptr, nullptr};
};

}  // namespace kelto
