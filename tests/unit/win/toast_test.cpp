// Toasts under Wine: Wine registers no WinRT toast classes, so every toast is refused. The runtime must
// drop the refusal, keep going with the next toast, and end cleanly.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "notification_runtime.hpp"
#include "toast_win.hpp"

namespace {

constexpr HRESULT kClassNotRegistered = static_cast<HRESULT>(0x80040154);  // REGDB_E_CLASSNOTREG

TEST(Toasts, RefusedToastIsDroppedAndTheNextIsHandled) {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<kelto::Result<void>> outcomes;
    {
        auto runtime = kelto::win::make_toast_runtime([&](const kelto::Result<void>& outcome) {
            std::lock_guard lock(mutex);
            outcomes.push_back(outcome);
            changed.notify_all();
        });
        for (const char* title : {"Nowe zlecenie", "<b>&amp;</b>"}) {
            EXPECT_TRUE(runtime->enqueue({.app_id = "pl.kestrelgames.dovrenna",
                                          .app_name = "Dovrenna",
                                          .title = title,
                                          .body = "Ładunek \u2713",
                                          .icon_path = {},
                                          .on_click = {}}));
        }
        std::unique_lock lock(mutex);
        // A guard against a hang, not a timing: each toast is refused at once.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return outcomes.size() == 2; }));
    }  // the runtime's thread is joined here
    ASSERT_EQ(outcomes.size(), 2U);
    for (const auto& outcome : outcomes) {
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error().kind, kelto::Error::Kind::os);
        EXPECT_EQ(outcome.error().code, kClassNotRegistered);
    }
}

TEST(Toasts, ShowToastReportsWinesMissingClass) {
    // Called on a thread that has not entered the Windows Runtime: activation still fails first with
    // the missing class, not with a crash in our declarations.
    const auto shown = kelto::win::show_toast("pl.kestrelgames.dovrenna",
                                              kelto::toast_xml("a", "b", "pl.kestrelgames.dovrenna:focus"));
    ASSERT_FALSE(shown.has_value());
    EXPECT_EQ(shown.error().kind, kelto::Error::Kind::os);
    EXPECT_TRUE(FAILED(static_cast<HRESULT>(shown.error().code)));
}

}  // namespace
