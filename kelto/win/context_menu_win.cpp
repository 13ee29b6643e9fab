#include "context_menu_win.hpp"

#include <algorithm>
#include <array>

#include "com_handler.hpp"

namespace kelto::win {
namespace {

using ContextMenuRequested =
    Handler<abi::ICoreWebView2ContextMenuRequestedEventHandler, abi::kIidContextMenuRequestedHandler,
            abi::ICoreWebView2*, abi::ICoreWebView2ContextMenuRequestedEventArgs*>;

#ifdef NDEBUG
constexpr bool kDeveloperTools = false;
#else
constexpr bool kDeveloperTools = true;
#endif

// The context menu keeps its editing and link entries; the runtime shows what is left of it.
HRESULT trim_context_menu(abi::ICoreWebView2ContextMenuRequestedEventArgs* args) {
    ComPtr<abi::ICoreWebView2ContextMenuItemCollection> items;
    UINT32 count = 0;
    if (args == nullptr || FAILED(args->get_MenuItems(items.GetAddressOf())) || !items ||
        FAILED(items->get_Count(&count))) {
        return S_OK;
    }
    std::vector<MenuEntry> entries(count);
    for (UINT32 i = 0; i < count; ++i) {
        ComPtr<abi::ICoreWebView2ContextMenuItem> item;
        if (FAILED(items->GetValueAtIndex(i, item.GetAddressOf())) || !item) {
            continue;  // an entry that cannot be read goes
        }
        LPWSTR name = nullptr;
        const HRESULT got_name = item->get_Name(&name);
        entries[i].name = take_string(name);
        abi::ContextMenuItemKind kind = abi::context_menu_command;
        if (FAILED(got_name) || FAILED(item->get_Kind(&kind))) {
            entries[i].name.clear();
        }
        entries[i].kind = kind;
    }
    const std::vector<bool> kept = kept_menu_entries(entries, kDeveloperTools);
    // From the end, so that the indexes still to visit stay where they were.
    for (UINT32 i = count; i-- > 0;) {
        if (!kept[i]) {
            items->RemoveValueAtIndex(i);
        }
    }
    return S_OK;
}

}  // namespace

// Runtimes before 101 have no ContextMenuRequested: their menu stays as it is (without "Inspect" in
// release builds, see apply_page_settings).
std::optional<EventRegistration> add_context_menu(abi::ICoreWebView2& web_view) {
    ComPtr<abi::ICoreWebView2_11> newer;
    if (FAILED(web_view.QueryInterface(abi::kIidWebView11, reinterpret_cast<void**>(newer.GetAddressOf()))) ||
        !newer) {
        return std::nullopt;
    }
    ComPtr<abi::ICoreWebView2ContextMenuRequestedEventHandler> handler;
    handler.Attach(ContextMenuRequested::create(
        [](abi::ICoreWebView2*, abi::ICoreWebView2ContextMenuRequestedEventArgs* args) {
            return trim_context_menu(args);
        }));
    abi::EventToken token{};
    if (FAILED(newer->add_ContextMenuRequested(handler.Get(), &token))) {
        return std::nullopt;
    }
    return EventRegistration{.token = token,
                             .remove_from_web_view_11 = &abi::ICoreWebView2_11::remove_ContextMenuRequested};
}

std::vector<bool> kept_menu_entries(const std::vector<MenuEntry>& entries, bool developer_tools) {
    // Names the runtime gives its entries: editing (and spelling suggestions), and links.
    static constexpr std::array<std::string_view, 12> kKept = {"undo",
                                                               "redo",
                                                               "cut",
                                                               "copy",
                                                               "paste",
                                                               "pasteAndMatchStyle",
                                                               "pasteAsPlainText",
                                                               "selectAll",
                                                               "spellCheck",
                                                               "emoji",
                                                               "copyLinkLocation",
                                                               "openLinkInNewWindow"};
    std::vector<bool> kept(entries.size(), false);
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t separator = kNone;  // waiting for a kept entry after it
    bool any = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const MenuEntry& entry = entries[i];
        if (entry.kind == abi::context_menu_separator) {
            if (any && separator == kNone) {
                separator = i;
            }
            continue;
        }
        const bool wanted = entry.kind != abi::context_menu_submenu &&
                            (std::find(kKept.begin(), kKept.end(), entry.name) != kKept.end() ||
                             (developer_tools && entry.name == "inspectElement"));
        if (!wanted) {
            continue;
        }
        if (separator != kNone) {
            kept[separator] = true;
            separator = kNone;
        }
        kept[i] = true;
        any = true;
    }
    return kept;
}

}  // namespace kelto::win
