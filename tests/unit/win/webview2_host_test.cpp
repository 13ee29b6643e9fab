// The Windows backend's pure rules: what a key does (and which pages are another site's), which load
// failures get the offline page, which context menu entries stay, the environment's background
// switches; and the toasts kept for their clicks, driven through a stand-in toast object.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "browser_keys_win.hpp"
#include "context_menu_win.hpp"
#include "environment_win.hpp"
#include "recovery_win.hpp"
#include "toast_abi.hpp"
#include "toast_win.hpp"
#include "webview2_abi.hpp"

namespace {

using kelto::win::browser_key_action;
using kelto::win::MenuEntry;

TEST(BrowserKeys, EachKeyHasItsActionAndTheRestStayThePages) {
    struct Case {
        UINT key;
        bool control, alt, page_full_screen, foreign_page;
        UINT action;
        bool repeated = false;
    };
    const std::vector<Case> cases = {
        {VK_F5, false, false, false, false, VK_F5},
        {'R', true, false, false, false, VK_F5},
        {'R', false, false, false, false, 0},
        {'R', true, true, false, false, 0},  // AltGr is Ctrl+Alt
        {VK_OEM_PLUS, true, false, false, false, VK_ADD},
        {VK_ADD, true, false, false, false, VK_ADD},
        {VK_OEM_PLUS, false, false, false, false, 0},
        {VK_OEM_MINUS, true, false, false, false, VK_SUBTRACT},
        {VK_SUBTRACT, true, false, false, false, VK_SUBTRACT},
        {'0', true, false, false, false, VK_NUMPAD0},
        {VK_NUMPAD0, true, false, false, false, VK_NUMPAD0},
        {'0', false, false, false, false, 0},
        {VK_F11, false, false, false, false, VK_F11},
        {VK_F11, false, false, true, false, VK_F11},
        // Esc ends the page's own full screen; otherwise (in F11's full screen too) it is the page's.
        {VK_ESCAPE, false, false, true, false, VK_ESCAPE},
        {VK_ESCAPE, false, false, false, false, 0},
        {'A', true, false, false, false, 0},
        {VK_F12, false, false, false, false, 0},
        // Alt+Left goes back from another site's page; on the service's pages it stays theirs.
        {VK_LEFT, false, true, false, true, VK_BROWSER_BACK},
        {VK_LEFT, false, true, true, true, VK_BROWSER_BACK},
        {VK_LEFT, false, true, false, false, 0},
        {VK_LEFT, false, false, false, true, 0},
        {VK_LEFT, true, true, false, true, 0},  // AltGr
        {VK_RIGHT, false, true, false, true, 0},
        {VK_F5, false, false, false, true, VK_F5},
        // A held key's repeats reload and toggle nothing; zoom steps on.
        {VK_F5, false, false, false, false, 0, true},
        {'R', true, false, false, false, 0, true},
        {VK_F11, false, false, false, false, 0, true},
        {VK_F11, false, false, true, false, 0, true},
        {VK_ADD, true, false, false, false, VK_ADD, true},
        {VK_ESCAPE, false, false, true, false, VK_ESCAPE, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(browser_key_action(c.key, c.control, c.alt, c.page_full_screen, c.foreign_page, c.repeated),
                  c.action)
            << c.key << " ctrl " << c.control << " alt " << c.alt << " page full screen "
            << c.page_full_screen << " foreign " << c.foreign_page << " repeated " << c.repeated;
    }
}

TEST(OfflineReason, EveryFailureWithoutAnAnswerGetsThePage) {
    namespace abi = kelto::win::abi;
    struct Case {
        int status;
        bool answered;
        const char* reason;  // nullptr: no page of ours
    };
    const std::vector<Case> cases = {
        {abi::web_error_certificate_expired, false, "tls"},
        {abi::web_error_certificate_is_invalid, false, "tls"},
        {abi::web_error_timeout, false, "timeout"},
        {abi::web_error_cannot_connect, false, "network"},
        {abi::web_error_host_name_not_resolved, false, "network"},
        {abi::web_error_disconnected, false, "network"},
        {abi::web_error_connection_reset, false, "network"},
        {abi::web_error_server_unreachable, false, "network"},
        // Where network errors land that the runtime has no name for, captive portals' broken
        // answers, connections aborted on a first load, redirects that went nowhere.
        {abi::web_error_unknown, false, "network"},
        {abi::web_error_http_invalid_server_response, false, "network"},
        {abi::web_error_connection_aborted, false, "network"},
        {abi::web_error_redirect_failed, false, "network"},
        {abi::web_error_unexpected_error, false, "network"},
        // The server answered: its page is shown as it is, whatever the status says.
        {abi::web_error_unknown, true, nullptr},
        {abi::web_error_connection_aborted, true, nullptr},  // the page's own window.stop()
        {17, true, nullptr},                                 // credentials asked for (HTTP 401)
        {abi::web_error_certificate_expired, true, nullptr},
        // A navigation that the bridge or a newer navigation cancelled.
        {abi::web_error_operation_canceled, false, nullptr},
    };
    for (const auto& [status, answered, reason] : cases) {
        const auto found = kelto::win::offline_reason(status, answered);
        if (reason == nullptr) {
            EXPECT_FALSE(found.has_value()) << status << " " << answered;
        } else {
            ASSERT_TRUE(found.has_value()) << status << " " << answered;
            EXPECT_EQ(*found, reason) << status;
        }
    }
}

std::string kept_names(const std::vector<MenuEntry>& entries, bool developer_tools) {
    const std::vector<bool> kept = kelto::win::kept_menu_entries(entries, developer_tools);
    std::string names;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (kept[i]) {
            names += (names.empty() ? "" : ",") + (entries[i].kind == 3 ? std::string("-") : entries[i].name);
        }
    }
    return names;
}

TEST(ContextMenu, KeepsEditingAndLinkEntriesWithTidySeparators) {
    const std::vector<MenuEntry> page = {
        {"back", 0}, {"reload", 0},    {"", 3},      {"cut", 0}, {"copy", 0},          {"", 3},
        {"", 3},     {"selectAll", 0}, {"share", 4}, {"", 3},    {"inspectElement", 0}};
    EXPECT_EQ(kept_names(page, false), "cut,copy,-,selectAll");
    EXPECT_EQ(kept_names(page, true), "cut,copy,-,selectAll,-,inspectElement");
    EXPECT_EQ(kept_names({{"", 3}, {"print", 0}, {"", 3}}, false), "");
    // A submenu goes even under a kept name; an entry that could not be read has no name and goes.
    EXPECT_EQ(kept_names({{"copy", 4}, {"", 0}, {"paste", 0}}, false), "paste");
}

TEST(BackgroundArguments, SwitchesOnlyWhenAsked) {
    EXPECT_EQ(kelto::win::background_arguments(false), L"");
    const std::wstring arguments = kelto::win::background_arguments(true);
    EXPECT_NE(arguments.find(L"--disable-background-timer-throttling"), std::wstring::npos);
    EXPECT_NE(arguments.find(L"--disable-backgrounding-occluded-windows"), std::wstring::npos);
}

// The runtime reads WEBVIEW2_DEFAULT_BACKGROUND_COLOR as AARRGGBB hex; fewer than eight digits would
// make the colour transparent, so every value carries the opaque alpha and both digits of each channel.
TEST(DefaultBackground, TheVariableHoldsTheOpaqueColourAsEightHexDigits) {
    struct Case {
        kelto::Rgb colour;
        std::wstring value;
    };
    const std::vector<Case> cases = {
        {{0x07, 0x0b, 0x12}, L"FF070B12"},  // the game's
        {{0x00, 0x00, 0x00}, L"FF000000"},
        {{0xff, 0xff, 0xff}, L"FFFFFFFF"},
        {{0xab, 0x01, 0xf0}, L"FFAB01F0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kelto::win::background_variable_value(c.colour), c.value);
        const kelto::win::abi::Color color = kelto::win::opaque_color(c.colour);
        EXPECT_EQ(color.a, 255);  // the property refuses alphas other than 0 and 255
        EXPECT_EQ(color.r, c.colour.red);
        EXPECT_EQ(color.g, c.colour.green);
        EXPECT_EQ(color.b, c.colour.blue);
    }
}

// The player's own variable wins: the program sets it only when it is missing.
TEST(DefaultBackground, APlayersVariableIsKept) {
    const wchar_t* name = kelto::win::kBackgroundVariable;
    SetEnvironmentVariableW(name, L"FF336699");
    EXPECT_FALSE(kelto::win::offer_background_variable({0x07, 0x0b, 0x12}));
    wchar_t value[32] = {};
    GetEnvironmentVariableW(name, value, 32);
    EXPECT_STREQ(value, L"FF336699");
    SetEnvironmentVariableW(name, nullptr);
    EXPECT_TRUE(kelto::win::offer_background_variable({0x07, 0x0b, 0x12}));
    GetEnvironmentVariableW(name, value, 32);
    EXPECT_STREQ(value, L"FF070B12");
    SetEnvironmentVariableW(name, nullptr);
}

// A toast object that records the handlers added to it, and raises its events on request.
class StandInToast final : public kelto::win::abi::IToastNotification {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualGUID(iid, IID_IUnknown)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }  // lives on the test's stack
    HRESULT STDMETHODCALLTYPE GetIids(ULONG*, IID**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE unused_6() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE unused_7() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE unused_8() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_Dismissed(kelto::win::abi::IToastEventHandler* handler,
                                            kelto::win::abi::ToastEventToken* token) override {
        return add(dismissed, handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_Dismissed(kelto::win::abi::ToastEventToken) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE add_Activated(kelto::win::abi::IToastEventHandler* handler,
                                            kelto::win::abi::ToastEventToken* token) override {
        return add(activated, handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_Activated(kelto::win::abi::ToastEventToken) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE add_Failed(kelto::win::abi::IToastEventHandler* handler,
                                         kelto::win::abi::ToastEventToken* token) override {
        return add(failed, handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_Failed(kelto::win::abi::ToastEventToken) override { return S_OK; }

    ~StandInToast() {
        for (auto* handler : {activated, dismissed, failed}) {
            if (handler != nullptr) {
                handler->Release();
            }
        }
    }

    std::atomic<ULONG> references{1};
    kelto::win::abi::IToastEventHandler* activated = nullptr;
    kelto::win::abi::IToastEventHandler* dismissed = nullptr;
    kelto::win::abi::IToastEventHandler* failed = nullptr;

  private:
    static HRESULT add(kelto::win::abi::IToastEventHandler*& slot,
                       kelto::win::abi::IToastEventHandler* handler,
                       kelto::win::abi::ToastEventToken* token) {
        handler->AddRef();
        slot = handler;
        token->value = 1;
        return S_OK;
    }
};

bool answers(IUnknown* object, const GUID& iid) {
    void* out = nullptr;
    if (FAILED(object->QueryInterface(iid, &out))) {
        return false;
    }
    static_cast<IUnknown*>(out)->Release();
    return true;
}

TEST(ShownToasts, AClickReachesTheProgramAndDismissingLetsTheToastGo) {
    namespace abi = kelto::win::abi;
    auto shown = std::make_shared<kelto::win::ShownToasts>();
    StandInToast toast;
    int clicks = 0;
    ASSERT_TRUE(kelto::win::watch_toast(
        toast, [&clicks] { ++clicks; }, shown));
    shown->keep(&toast);
    ASSERT_NE(toast.activated, nullptr);
    ASSERT_NE(toast.dismissed, nullptr);
    ASSERT_NE(toast.failed, nullptr);
    // Windows asks each delegate for the interface of its own event.
    EXPECT_TRUE(answers(toast.activated, abi::kIidToastActivatedHandler));
    EXPECT_TRUE(answers(toast.dismissed, abi::kIidToastDismissedHandler));
    EXPECT_TRUE(answers(toast.failed, abi::kIidToastFailedHandler));
    EXPECT_FALSE(answers(toast.activated, abi::kIidToastDismissedHandler));
    EXPECT_EQ(shown->size(), 1U);
    EXPECT_EQ(toast.references, 2U);  // ours and the kept one

    toast.activated->Invoke(&toast, nullptr);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(shown->size(), 1U);  // a click does not dismiss it by itself
    toast.dismissed->Invoke(&toast, nullptr);
    EXPECT_EQ(shown->size(), 0U);
    EXPECT_EQ(toast.references, 1U);
    // Once the facility has gone, a late event does nothing.
    shown.reset();
    toast.failed->Invoke(&toast, nullptr);
    toast.activated->Invoke(&toast, nullptr);
    EXPECT_EQ(clicks, 2);
}

TEST(ShownToasts, OnlyTheNewestAreKept) {
    std::vector<std::unique_ptr<StandInToast>> toasts;  // outlive `shown`, which lets go of them at its end
    kelto::win::ShownToasts shown;
    for (std::size_t i = 0; i < kelto::win::ShownToasts::kLimit + 6; ++i) {
        toasts.push_back(std::make_unique<StandInToast>());
        shown.keep(toasts.back().get());
    }
    EXPECT_EQ(shown.size(), kelto::win::ShownToasts::kLimit);
    EXPECT_EQ(toasts.front()->references, 1U);  // let go
    EXPECT_EQ(toasts.back()->references, 2U);   // kept
    shown.forget(toasts.back().get());
    EXPECT_EQ(toasts.back()->references, 1U);
}

}  // namespace
