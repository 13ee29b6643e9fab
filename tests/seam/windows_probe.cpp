// Drives single pieces of the Windows edition under Wine, with the real code and the real system
// calls, where the whole program cannot get there without a web-view runtime:
//   windows_probe toast-identity [--no-system-root | --system-root <folder>]
//                                       registers the toast identity as start-up does, then exits 0;
//                                       the options first remove or replace SystemRoot in this process
//   windows_probe sign-in <origin>      runs one sign-in worker against a recording shell that holds
//                                       window "main"; prints each script handed to the window as
//                                       "script <text>", and "focus", once the worker has ended
//   windows_probe open-url <url>        opens <url> in the default browser as the sign-in does
//   windows_probe open-link <url>       opens a link from the game as the program does (the shell's
//                                       association, then the registered browser)
//   windows_probe open-link-registered <url>
//                                       the second of those ways alone
// A first option --no-console leaves the console first, so that the probe starts its children as the
// program (a GUI program, which has no console) does.
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <windows.h>
// windows.h first: the COM header relies on its types.
#include <objbase.h>

#include "backend.hpp"
#include "kelto/process.hpp"
#include "kelto/text.hpp"
#include "shell_core.hpp"
#include "sign_in/sign_in.hpp"
#include "toast_identity/register_toast_identity.hpp"

namespace {

// A shell backend without a window system: it keeps what the shell hands to the UI thread and
// replays it on request.
class RecordingBackend final : public kelto::detail::Backend {
  public:
    kelto::Result<void> init(const kelto::BuiltInConfig&) override { return {}; }
    void run(std::function<void()>) override {}
    void quit() override {}
    kelto::Result<kelto::detail::WindowId> create_window(kelto::detail::WindowDescription,
                                                         std::function<void()>) override {
        return kelto::fail(kelto::Error::Kind::unavailable, "no windows here");
    }
    void post(std::function<void()> task) override {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    void evaluate_script(kelto::detail::WindowId, const std::string& script) override {
        std::printf("script %s\n", script.c_str());
    }
    void focus(kelto::detail::WindowId, std::string_view) override { std::printf("focus\n"); }
    void open_in_default_browser(std::string url) override { kelto::open_in_default_browser(url); }
    std::optional<WindowState> window_state(kelto::detail::WindowId) override { return std::nullopt; }

    void run_posted() {
        std::deque<std::function<void()>> ready;
        {
            std::lock_guard lock(mutex_);
            ready.swap(tasks_);
        }
        for (auto& task : ready) {
            task();
        }
    }

  private:
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
};

int sign_in(const std::string& origin) {
    auto backend = std::make_unique<RecordingBackend>();
    RecordingBackend* recorder = backend.get();
    auto core = std::make_shared<kelto::detail::ShellCore>(
        kelto::BuiltInConfig{}, std::vector<std::unique_ptr<kelto::Facility>>{}, std::move(backend));
    core->add_window("main", 1);
    dovrenna::SignInStop stop;
    dovrenna::run_sign_in_worker(core->handle(), origin, stop);
    recorder->run_posted();
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "--no-console") {
        FreeConsole();
        --argc;
        ++argv;
    }
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "toast-identity") {
        const std::string_view option = argc > 2 ? argv[2] : "";
        if (option == "--no-system-root") {
            SetEnvironmentVariableW(L"SystemRoot", nullptr);
        } else if (option == "--system-root" && argc > 3) {
            const std::u16string root = kelto::utf8_to_utf16(argv[3]);
            SetEnvironmentVariableW(L"SystemRoot", reinterpret_cast<const wchar_t*>(root.c_str()));
        }
        dovrenna::register_toast_identity("pl.kestrelgames.dovrenna");
        return 0;
    }
    if (mode == "sign-in" && argc > 2) {
        return sign_in(argv[2]);
    }
    if (mode == "open-url" && argc > 2) {
        return kelto::open_in_default_browser(argv[2]) ? 0 : 1;
    }
    if ((mode == "open-link" || mode == "open-link-registered") && argc > 2) {
        // The shell wants COM on the thread, as the program's UI thread has it.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        const bool opened = mode == "open-link" ? kelto::open_link_in_browser(argv[2])
                                                : kelto::open_link_with_registered_browser(argv[2]);
        return opened ? 0 : 1;
    }
    std::fprintf(stderr,
                 "usage: windows_probe [--no-console] toast-identity | sign-in <origin> | open-url <url> | "
                 "open-link <url> | open-link-registered <url>\n");
    return 2;
}
