// The WebView2 COM interfaces that the Windows backend calls, declared from the public ABI: interface
// IDs and method order as Microsoft's WebView2 reference and its published IDL give them. They match
// the ABI of the WebView2 SDK 1.0.3415 (whose base interfaces are unchanged since 1.0). The SDK's own
// header and loader library are not used.
//
// Rules that keep every call in its true vtable slot: methods in declaration order; slots that we
// never call are kept as placeholders (`unused_N`, N = the slot); no destructors and no overloads.
// Each interface counts its slots from its declarations: KELTO_SLOTS_FROM(first slot) opens the
// interface, and every method that follows is declared with KELTO_SLOT(name, slot) or as a
// placeholder, which checks the slot it is written with against its place in the order and gives it
// a constant `slot_<name>`. A test build compares those constants with Microsoft's SDK header.
#pragma once

#include <windows.h>
// windows.h first: the COM headers rely on its types.
#include <objidl.h>
#include <unknwn.h>

namespace kelto::win::abi {

// EventRegistrationToken: what add_X hands back and remove_X takes by value (one 64-bit field, so it
// travels in a register like the integer it holds).
struct EventToken {
    __int64 value;
};

enum MoveFocusReason : int { move_focus_programmatic = 0 };
enum WebResourceContext : int { web_resource_context_all = 0 };
// COREWEBVIEW2_WEB_ERROR_STATUS, as NavigationCompleted reports it.
enum WebErrorStatus : int {
    web_error_unknown = 0,
    web_error_certificate_common_name_is_incorrect = 1,
    web_error_certificate_expired = 2,
    web_error_client_certificate_contains_errors = 3,
    web_error_certificate_revoked = 4,
    web_error_certificate_is_invalid = 5,
    web_error_server_unreachable = 6,
    web_error_timeout = 7,
    web_error_http_invalid_server_response = 8,
    web_error_connection_aborted = 9,
    web_error_connection_reset = 10,
    web_error_disconnected = 11,
    web_error_cannot_connect = 12,
    web_error_host_name_not_resolved = 13,
    web_error_operation_canceled = 14,
    web_error_redirect_failed = 15,
    web_error_unexpected_error = 16,
};
// COREWEBVIEW2_PROCESS_FAILED_KIND.
enum ProcessFailedKind : int {
    process_failed_browser_exited = 0,
    process_failed_render_exited = 1,
    process_failed_render_unresponsive = 2,
};
// COREWEBVIEW2_KEY_EVENT_KIND.
enum KeyEventKind : int { key_down = 0, key_up = 1, system_key_down = 2, system_key_up = 3 };
// COREWEBVIEW2_PHYSICAL_KEY_STATUS: six 32-bit fields.
struct PhysicalKeyStatus {
    UINT32 repeat_count;
    UINT32 scan_code;
    BOOL is_extended_key;
    BOOL is_menu_key_down;
    BOOL was_key_down;
    BOOL is_key_released;
};

// COREWEBVIEW2_COLOR: four bytes, alpha first; passed by value (in one register).
struct Color {
    BYTE a;
    BYTE r;
    BYTE g;
    BYTE b;
};

struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2NavigationCompletedEventHandler;
struct ICoreWebView2ProcessFailedEventHandler;
struct ICoreWebView2AcceleratorKeyPressedEventHandler;

#define KELTO_SLOTS_FROM(first)                    \
    static constexpr int kelto_first_slot = first; \
    static constexpr int kelto_slot_counter = __COUNTER__
#define KELTO_SLOT(name, n)                                                                       \
    static constexpr int slot_##name = kelto_first_slot + (__COUNTER__ - kelto_slot_counter - 1); \
    static_assert(slot_##name == (n), "the slot of " #name " is not " #n)
#define KELTO_PLACEHOLDER(n)                            \
    virtual HRESULT STDMETHODCALLTYPE unused_##n() = 0; \
    KELTO_SLOT(unused_##n, n)

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
    KELTO_SLOTS_FROM(3);
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, ICoreWebView2Environment* environment) = 0;
    KELTO_SLOT(Invoke, 3);
};

struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
    KELTO_SLOTS_FROM(3);
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, ICoreWebView2Controller* controller) = 0;
    KELTO_SLOT(Invoke, 3);
};

struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
    KELTO_SLOTS_FROM(3);
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, LPCWSTR result_as_json) = 0;
    KELTO_SLOT(Invoke, 3);
};

struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
    KELTO_SLOTS_FROM(3);
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    KELTO_SLOT(get_Uri, 3);
    KELTO_PLACEHOLDER(4);  // get_IsUserInitiated
    virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) = 0;
    KELTO_SLOT(get_IsRedirected, 5);
    KELTO_PLACEHOLDER(6);  // get_RequestHeaders
    KELTO_PLACEHOLDER(7);  // get_Cancel
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
    KELTO_SLOT(put_Cancel, 8);
};

struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
    KELTO_SLOTS_FROM(3);
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2NavigationStartingEventArgs* args) = 0;
    KELTO_SLOT(Invoke, 3);
};

struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
    KELTO_SLOTS_FROM(3);
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    KELTO_SLOT(get_Uri, 3);
    KELTO_PLACEHOLDER(4);  // put_NewWindow
    KELTO_PLACEHOLDER(5);  // get_NewWindow
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
    KELTO_SLOT(put_Handled, 6);
    KELTO_PLACEHOLDER(7);  // get_Handled
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user_initiated) = 0;
    KELTO_SLOT(get_IsUserInitiated, 8);
};

struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
    KELTO_SLOTS_FROM(3);
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
    KELTO_SLOT(Invoke, 3);
};

// The event's arguments are a bare IUnknown; the state is read from the sender
// (get_ContainsFullScreenElement).
struct ICoreWebView2ContainsFullScreenElementChangedEventHandler : IUnknown {
    KELTO_SLOTS_FROM(3);
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
    KELTO_SLOT(Invoke, 3);
};

struct ICoreWebView2WebResourceRequest : IUnknown {
    KELTO_SLOTS_FROM(3);
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    KELTO_SLOT(get_Uri, 3);
};

struct ICoreWebView2WebResourceResponse : IUnknown {};

struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
    KELTO_SLOTS_FROM(3);
    virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
    KELTO_SLOT(get_Request, 3);
    KELTO_PLACEHOLDER(4);  // get_Response
    virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
    KELTO_SLOT(put_Response, 5);
};

struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
    KELTO_SLOTS_FROM(3);
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
    KELTO_SLOT(Invoke, 3);
};

struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
    KELTO_SLOTS_FROM(3);
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, LPCWSTR id) = 0;
    KELTO_SLOT(Invoke, 3);
};

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
    KELTO_SLOTS_FROM(3);
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
    KELTO_SLOT(get_Source, 3);
    virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) = 0;
    KELTO_SLOT(get_WebMessageAsJson, 4);
};

struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
    KELTO_SLOTS_FROM(3);
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
    KELTO_SLOT(Invoke, 3);
};

struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
    KELTO_SLOTS_FROM(3);
    virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) = 0;
    KELTO_SLOT(get_IsSuccess, 3);
    virtual HRESULT STDMETHODCALLTYPE get_WebErrorStatus(WebErrorStatus* status) = 0;
    KELTO_SLOT(get_WebErrorStatus, 4);
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) = 0;
    KELTO_SLOT(get_NavigationId, 5);
};

// Runtimes that report the top document's HTTP status, reached by QueryInterface from the
// NavigationCompleted arguments.
struct ICoreWebView2NavigationCompletedEventArgs2 : ICoreWebView2NavigationCompletedEventArgs {
    KELTO_SLOTS_FROM(6);
    virtual HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* status) = 0;
    KELTO_SLOT(get_HttpStatusCode, 6);
};

struct ICoreWebView2NavigationCompletedEventHandler : IUnknown {
    KELTO_SLOTS_FROM(3);
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2NavigationCompletedEventArgs* args) = 0;
    KELTO_SLOT(Invoke, 3);
};

// ContentLoading: the top document's content has begun to arrive (a page that the server answered), or
// the runtime's error page is being shown.
struct ICoreWebView2ContentLoadingEventArgs : IUnknown {
    KELTO_SLOTS_FROM(3);
    virtual HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* error_page) = 0;
    KELTO_SLOT(get_IsErrorPage, 3);
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) = 0;
    KELTO_SLOT(get_NavigationId, 4);
};

struct ICoreWebView2ContentLoadingEventHandler : IUnknown {
    KELTO_SLOTS_FROM(3);
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2ContentLoadingEventArgs* args) = 0;
    KELTO_SLOT(Invoke, 3);
};

struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
    KELTO_SLOTS_FROM(3);
    virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(ProcessFailedKind* kind) = 0;
    KELTO_SLOT(get_ProcessFailedKind, 3);
};

struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
    KELTO_SLOTS_FROM(3);
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2ProcessFailedEventArgs* args) = 0;
    KELTO_SLOT(Invoke, 3);
};

struct ICoreWebView2AcceleratorKeyPressedEventArgs : IUnknown {
    KELTO_SLOTS_FROM(3);
    virtual HRESULT STDMETHODCALLTYPE get_KeyEventKind(KeyEventKind* kind) = 0;
    KELTO_SLOT(get_KeyEventKind, 3);
    virtual HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) = 0;
    KELTO_SLOT(get_VirtualKey, 4);
    virtual HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lparam) = 0;
    KELTO_SLOT(get_KeyEventLParam, 5);
    virtual HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(PhysicalKeyStatus* status) = 0;
    KELTO_SLOT(get_PhysicalKeyStatus, 6);
    virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
    KELTO_SLOT(get_Handled, 7);
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
    KELTO_SLOT(put_Handled, 8);
};

struct ICoreWebView2AcceleratorKeyPressedEventHandler : IUnknown {
    KELTO_SLOTS_FROM(3);
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender,
                                             ICoreWebView2AcceleratorKeyPressedEventArgs* args) = 0;
    KELTO_SLOT(Invoke, 3);
};

// Implemented by the shell and handed to the environment's creation: the runtime reads the options
// through these getters (strings allocated with CoTaskMemAlloc, freed by the runtime).
struct ICoreWebView2EnvironmentOptions : IUnknown {
    KELTO_SLOTS_FROM(3);
    virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
    KELTO_SLOT(get_AdditionalBrowserArguments, 3);
    virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
    KELTO_SLOT(put_AdditionalBrowserArguments, 4);
    virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
    KELTO_SLOT(get_Language, 5);
    virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
    KELTO_SLOT(put_Language, 6);
    virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
    KELTO_SLOT(get_TargetCompatibleBrowserVersion, 7);
    virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
    KELTO_SLOT(put_TargetCompatibleBrowserVersion, 8);
    virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;
    KELTO_SLOT(get_AllowSingleSignOnUsingOSPrimaryAccount, 9);
    virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;
    KELTO_SLOT(put_AllowSingleSignOnUsingOSPrimaryAccount, 10);
};

struct ICoreWebView2Settings : IUnknown {
    KELTO_SLOTS_FROM(3);
    KELTO_PLACEHOLDER(3);
    KELTO_PLACEHOLDER(4);
    KELTO_PLACEHOLDER(5);
    KELTO_PLACEHOLDER(6);
    KELTO_PLACEHOLDER(7);
    KELTO_PLACEHOLDER(8);
    KELTO_PLACEHOLDER(9);
    KELTO_PLACEHOLDER(10);
    KELTO_PLACEHOLDER(11);  // get_AreDevToolsEnabled
    virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL enabled) = 0;
    KELTO_SLOT(put_AreDevToolsEnabled, 12);
    KELTO_PLACEHOLDER(13);
    KELTO_PLACEHOLDER(14);
    KELTO_PLACEHOLDER(15);
    KELTO_PLACEHOLDER(16);
    KELTO_PLACEHOLDER(17);
    KELTO_PLACEHOLDER(18);
    KELTO_PLACEHOLDER(19);  // get_IsBuiltInErrorPageEnabled
    virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL enabled) = 0;
    KELTO_SLOT(put_IsBuiltInErrorPageEnabled, 20);
};

struct ICoreWebView2Settings2 : ICoreWebView2Settings {
    KELTO_SLOTS_FROM(21);
    virtual HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* user_agent) = 0;
    KELTO_SLOT(get_UserAgent, 21);
    virtual HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR user_agent) = 0;
    KELTO_SLOT(put_UserAgent, 22);
};

struct ICoreWebView2Settings3 : ICoreWebView2Settings2 {
    KELTO_SLOTS_FROM(23);
    KELTO_PLACEHOLDER(23);  // get_AreBrowserAcceleratorKeysEnabled
    virtual HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL enabled) = 0;
    KELTO_SLOT(put_AreBrowserAcceleratorKeysEnabled, 24);
};

struct ICoreWebView2 : IUnknown {
    KELTO_SLOTS_FROM(3);
    virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
    KELTO_SLOT(get_Settings, 3);
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
    KELTO_SLOT(get_Source, 4);
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
    KELTO_SLOT(Navigate, 5);
    virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) = 0;
    KELTO_SLOT(NavigateToString, 6);
    virtual HRESULT STDMETHODCALLTYPE
    add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler, EventToken* token) = 0;
    KELTO_SLOT(add_NavigationStarting, 7);
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventToken token) = 0;
    KELTO_SLOT(remove_NavigationStarting, 8);
    virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                                         EventToken* token) = 0;
    KELTO_SLOT(add_ContentLoading, 9);
    virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventToken token) = 0;
    KELTO_SLOT(remove_ContentLoading, 10);
    KELTO_PLACEHOLDER(11);
    KELTO_PLACEHOLDER(12);
    KELTO_PLACEHOLDER(13);
    KELTO_PLACEHOLDER(14);
    virtual HRESULT STDMETHODCALLTYPE
    add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler, EventToken* token) = 0;
    KELTO_SLOT(add_NavigationCompleted, 15);
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventToken token) = 0;
    KELTO_SLOT(remove_NavigationCompleted, 16);
    // add_FrameNavigationStarting and its removal: never subscribed, so that the navigation hook
    // hears of the top frame's navigations only.
    KELTO_PLACEHOLDER(17);
    KELTO_PLACEHOLDER(18);
    KELTO_PLACEHOLDER(19);
    KELTO_PLACEHOLDER(20);
    KELTO_PLACEHOLDER(21);
    KELTO_PLACEHOLDER(22);
    KELTO_PLACEHOLDER(23);
    KELTO_PLACEHOLDER(24);
    virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                        EventToken* token) = 0;
    KELTO_SLOT(add_ProcessFailed, 25);
    virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventToken token) = 0;
    KELTO_SLOT(remove_ProcessFailed, 26);
    virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
    KELTO_SLOT(AddScriptToExecuteOnDocumentCreated, 27);
    KELTO_PLACEHOLDER(28);
    virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                                    ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
    KELTO_SLOT(ExecuteScript, 29);
    KELTO_PLACEHOLDER(30);  // CapturePreview
    virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
    KELTO_SLOT(Reload, 31);
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) = 0;
    KELTO_SLOT(PostWebMessageAsJson, 32);
    KELTO_PLACEHOLDER(33);  // PostWebMessageAsString
    virtual HRESULT STDMETHODCALLTYPE
    add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler, EventToken* token) = 0;
    KELTO_SLOT(add_WebMessageReceived, 34);
    virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventToken token) = 0;
    KELTO_SLOT(remove_WebMessageReceived, 35);
    KELTO_PLACEHOLDER(36);
    KELTO_PLACEHOLDER(37);
    KELTO_PLACEHOLDER(38);
    KELTO_PLACEHOLDER(39);
    virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;
    KELTO_SLOT(GoBack, 40);
    KELTO_PLACEHOLDER(41);
    KELTO_PLACEHOLDER(42);
    KELTO_PLACEHOLDER(43);  // Stop
    virtual HRESULT STDMETHODCALLTYPE
    add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler, EventToken* token) = 0;
    KELTO_SLOT(add_NewWindowRequested, 44);
    virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventToken token) = 0;
    KELTO_SLOT(remove_NewWindowRequested, 45);
    KELTO_PLACEHOLDER(46);
    KELTO_PLACEHOLDER(47);
    KELTO_PLACEHOLDER(48);
    KELTO_PLACEHOLDER(49);
    KELTO_PLACEHOLDER(50);
    KELTO_PLACEHOLDER(51);
    virtual HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
        ICoreWebView2ContainsFullScreenElementChangedEventHandler* handler, EventToken* token) = 0;
    KELTO_SLOT(add_ContainsFullScreenElementChanged, 52);
    virtual HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventToken token) = 0;
    KELTO_SLOT(remove_ContainsFullScreenElementChanged, 53);
    virtual HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* contains) = 0;
    KELTO_SLOT(get_ContainsFullScreenElement, 54);
    virtual HRESULT STDMETHODCALLTYPE
    add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler, EventToken* token) = 0;
    KELTO_SLOT(add_WebResourceRequested, 55);
    virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventToken token) = 0;
    KELTO_SLOT(remove_WebResourceRequested, 56);
    virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                                    WebResourceContext context) = 0;
    KELTO_SLOT(AddWebResourceRequestedFilter, 57);
};

// COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND.
enum ContextMenuItemKind : int {
    context_menu_command = 0,
    context_menu_check_box = 1,
    context_menu_radio = 2,
    context_menu_separator = 3,
    context_menu_submenu = 4,
};

struct ICoreWebView2ContextMenuItem : IUnknown {
    KELTO_SLOTS_FROM(3);
    virtual HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* name) = 0;
    KELTO_SLOT(get_Name, 3);
    KELTO_PLACEHOLDER(4);  // get_Label
    KELTO_PLACEHOLDER(5);  // get_CommandId
    KELTO_PLACEHOLDER(6);  // get_ShortcutKeyDescription
    KELTO_PLACEHOLDER(7);  // get_Icon
    virtual HRESULT STDMETHODCALLTYPE get_Kind(ContextMenuItemKind* kind) = 0;
    KELTO_SLOT(get_Kind, 8);
};

struct ICoreWebView2ContextMenuItemCollection : IUnknown {
    KELTO_SLOTS_FROM(3);
    virtual HRESULT STDMETHODCALLTYPE get_Count(UINT32* count) = 0;
    KELTO_SLOT(get_Count, 3);
    virtual HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, ICoreWebView2ContextMenuItem** item) = 0;
    KELTO_SLOT(GetValueAtIndex, 4);
    virtual HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32 index) = 0;
    KELTO_SLOT(RemoveValueAtIndex, 5);
};

struct ICoreWebView2ContextMenuRequestedEventArgs : IUnknown {
    KELTO_SLOTS_FROM(3);
    virtual HRESULT STDMETHODCALLTYPE get_MenuItems(ICoreWebView2ContextMenuItemCollection** items) = 0;
    KELTO_SLOT(get_MenuItems, 3);
};

struct ICoreWebView2ContextMenuRequestedEventHandler : IUnknown {
    KELTO_SLOTS_FROM(3);
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2ContextMenuRequestedEventArgs* args) = 0;
    KELTO_SLOT(Invoke, 3);
};

// ICoreWebView2_11 (runtime 101 and later), reached by QueryInterface: each ICoreWebView2_N appends to
// the one before, so its own members follow every slot of ICoreWebView2 through ICoreWebView2_10.
struct ICoreWebView2_11 : ICoreWebView2 {
    KELTO_SLOTS_FROM(58);
    KELTO_PLACEHOLDER(58);
    KELTO_PLACEHOLDER(59);
    KELTO_PLACEHOLDER(60);
    KELTO_PLACEHOLDER(61);
    KELTO_PLACEHOLDER(62);
    KELTO_PLACEHOLDER(63);
    KELTO_PLACEHOLDER(64);
    KELTO_PLACEHOLDER(65);
    KELTO_PLACEHOLDER(66);
    KELTO_PLACEHOLDER(67);
    KELTO_PLACEHOLDER(68);
    KELTO_PLACEHOLDER(69);
    KELTO_PLACEHOLDER(70);
    KELTO_PLACEHOLDER(71);
    KELTO_PLACEHOLDER(72);
    KELTO_PLACEHOLDER(73);
    KELTO_PLACEHOLDER(74);
    KELTO_PLACEHOLDER(75);
    KELTO_PLACEHOLDER(76);
    KELTO_PLACEHOLDER(77);
    KELTO_PLACEHOLDER(78);
    KELTO_PLACEHOLDER(79);
    KELTO_PLACEHOLDER(80);
    KELTO_PLACEHOLDER(81);
    KELTO_PLACEHOLDER(82);
    KELTO_PLACEHOLDER(83);
    KELTO_PLACEHOLDER(84);
    KELTO_PLACEHOLDER(85);
    KELTO_PLACEHOLDER(86);
    KELTO_PLACEHOLDER(87);
    KELTO_PLACEHOLDER(88);
    KELTO_PLACEHOLDER(89);
    KELTO_PLACEHOLDER(90);
    KELTO_PLACEHOLDER(91);
    KELTO_PLACEHOLDER(92);
    KELTO_PLACEHOLDER(93);
    KELTO_PLACEHOLDER(94);
    KELTO_PLACEHOLDER(95);
    KELTO_PLACEHOLDER(96);
    KELTO_PLACEHOLDER(97);
    KELTO_PLACEHOLDER(98);
    KELTO_PLACEHOLDER(99);
    virtual HRESULT STDMETHODCALLTYPE
    add_ContextMenuRequested(ICoreWebView2ContextMenuRequestedEventHandler* handler, EventToken* token) = 0;
    KELTO_SLOT(add_ContextMenuRequested, 100);
    virtual HRESULT STDMETHODCALLTYPE remove_ContextMenuRequested(EventToken token) = 0;
    KELTO_SLOT(remove_ContextMenuRequested, 101);
};

struct ICoreWebView2Controller : IUnknown {
    KELTO_SLOTS_FROM(3);
    KELTO_PLACEHOLDER(3);  // get_IsVisible
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;
    KELTO_SLOT(put_IsVisible, 4);
    KELTO_PLACEHOLDER(5);  // get_Bounds
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
    KELTO_SLOT(put_Bounds, 6);
    virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* factor) = 0;
    KELTO_SLOT(get_ZoomFactor, 7);
    virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double factor) = 0;
    KELTO_SLOT(put_ZoomFactor, 8);
    KELTO_PLACEHOLDER(9);
    KELTO_PLACEHOLDER(10);
    KELTO_PLACEHOLDER(11);
    virtual HRESULT STDMETHODCALLTYPE MoveFocus(MoveFocusReason reason) = 0;
    KELTO_SLOT(MoveFocus, 12);
    KELTO_PLACEHOLDER(13);
    KELTO_PLACEHOLDER(14);
    KELTO_PLACEHOLDER(15);
    KELTO_PLACEHOLDER(16);
    KELTO_PLACEHOLDER(17);
    KELTO_PLACEHOLDER(18);
    virtual HRESULT STDMETHODCALLTYPE
    add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler, EventToken* token) = 0;
    KELTO_SLOT(add_AcceleratorKeyPressed, 19);
    virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventToken token) = 0;
    KELTO_SLOT(remove_AcceleratorKeyPressed, 20);
    KELTO_PLACEHOLDER(21);
    KELTO_PLACEHOLDER(22);
    virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
    KELTO_SLOT(NotifyParentWindowPositionChanged, 23);
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    KELTO_SLOT(Close, 24);
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** web_view) = 0;
    KELTO_SLOT(get_CoreWebView2, 25);
};

// ICoreWebView2Controller2 (runtime 87 and later), reached by QueryInterface.
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
    KELTO_SLOTS_FROM(26);
    KELTO_PLACEHOLDER(26);  // get_DefaultBackgroundColor
    virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(Color value) = 0;
    KELTO_SLOT(put_DefaultBackgroundColor, 27);
};

// ICoreWebView2Controller4, reached by QueryInterface: Controller3 (28-35) comes between it and
// ICoreWebView2Controller2.
struct ICoreWebView2Controller4 : ICoreWebView2Controller2 {
    KELTO_SLOTS_FROM(28);
    KELTO_PLACEHOLDER(28);
    KELTO_PLACEHOLDER(29);
    KELTO_PLACEHOLDER(30);
    KELTO_PLACEHOLDER(31);
    KELTO_PLACEHOLDER(32);
    KELTO_PLACEHOLDER(33);
    KELTO_PLACEHOLDER(34);
    KELTO_PLACEHOLDER(35);
    KELTO_PLACEHOLDER(36);  // get_AllowExternalDrop
    virtual HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL allow) = 0;
    KELTO_SLOT(put_AllowExternalDrop, 37);
};

struct ICoreWebView2Environment : IUnknown {
    KELTO_SLOTS_FROM(3);
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
    KELTO_SLOT(CreateCoreWebView2Controller, 3);
    virtual HRESULT STDMETHODCALLTYPE
    CreateWebResourceResponse(IStream* content, int status_code, LPCWSTR reason, LPCWSTR headers,
                              ICoreWebView2WebResourceResponse** response) = 0;
    KELTO_SLOT(CreateWebResourceResponse, 4);
};

struct ICoreWebView2BrowserProcessExitedEventArgs : IUnknown {
    KELTO_SLOTS_FROM(3);
    KELTO_PLACEHOLDER(3);  // get_BrowserProcessExitKind
    KELTO_PLACEHOLDER(4);  // get_BrowserProcessId
};

struct ICoreWebView2BrowserProcessExitedEventHandler : IUnknown {
    KELTO_SLOTS_FROM(3);
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Environment* sender,
                                             ICoreWebView2BrowserProcessExitedEventArgs* args) = 0;
    KELTO_SLOT(Invoke, 3);
};

// ICoreWebView2Environment5 (runtime 92 and later), reached by QueryInterface: Environment2 (8),
// Environment3 (9-10) and Environment4 (11) come between it and ICoreWebView2Environment, whose own
// slots 5-7 are never called.
struct ICoreWebView2Environment5 : ICoreWebView2Environment {
    KELTO_SLOTS_FROM(5);
    KELTO_PLACEHOLDER(5);   // get_BrowserVersionString
    KELTO_PLACEHOLDER(6);   // add_NewBrowserVersionAvailable
    KELTO_PLACEHOLDER(7);   // remove_NewBrowserVersionAvailable
    KELTO_PLACEHOLDER(8);   // CreateWebResourceRequest
    KELTO_PLACEHOLDER(9);   // CreateCoreWebView2CompositionController
    KELTO_PLACEHOLDER(10);  // CreateCoreWebView2PointerInfo
    KELTO_PLACEHOLDER(11);  // GetAutomationProviderForWindow
    virtual HRESULT STDMETHODCALLTYPE
    add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler* handler, EventToken* token) = 0;
    KELTO_SLOT(add_BrowserProcessExited, 12);
    virtual HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventToken token) = 0;
    KELTO_SLOT(remove_BrowserProcessExited, 13);
};

#undef KELTO_PLACEHOLDER
#undef KELTO_SLOT
#undef KELTO_SLOTS_FROM

// {b96d755e-0319-4e92-a296-23436f46a1fc}
inline constexpr GUID kIidEnvironment{
    0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
// {4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d}
inline constexpr GUID kIidEnvironmentCompletedHandler{
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
// {6c4819f3-c9b7-4260-8127-c9f5bde7f68c}
inline constexpr GUID kIidControllerCompletedHandler{
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
// {4d00c0d1-9434-4eb6-8078-8697a560334f}
inline constexpr GUID kIidController{
    0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
// {76eceacb-0462-4d94-ac83-423a6793775e}
inline constexpr GUID kIidWebView{
    0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
// {e562e4f0-d7fa-43ac-8d71-c05150499f00}
inline constexpr GUID kIidSettings{
    0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
// {ee9a0f68-f46c-4e32-ac23-ef8cac224d2a}
inline constexpr GUID kIidSettings2{
    0xee9a0f68, 0xf46c, 0x4e32, {0xac, 0x23, 0xef, 0x8c, 0xac, 0x22, 0x4d, 0x2a}};
// {fdb5ab74-af33-4854-84f0-0a631deb5eba}
inline constexpr GUID kIidSettings3{
    0xfdb5ab74, 0xaf33, 0x4854, {0x84, 0xf0, 0x0a, 0x63, 0x1d, 0xeb, 0x5e, 0xba}};
// {c979903e-d4ca-4228-92eb-47ee3fa96eab}
inline constexpr GUID kIidController2{
    0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
// {97d418d5-a426-4e49-a151-e1a10f327d9e}
inline constexpr GUID kIidController4{
    0x97d418d5, 0xa426, 0x4e49, {0xa1, 0x51, 0xe1, 0xa1, 0x0f, 0x32, 0x7d, 0x9e}};
// {9adbe429-f36d-432b-9ddc-f8881fbd76e3}
inline constexpr GUID kIidNavigationStartingHandler{
    0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
// {5b495469-e119-438a-9b18-7604f25f2e49}
inline constexpr GUID kIidNavigationStartingArgs{
    0x5b495469, 0xe119, 0x438a, {0x9b, 0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49}};
// {49511172-cc67-4bca-9923-137112f4c4cc}
inline constexpr GUID kIidExecuteScriptCompletedHandler{
    0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};

// {ab00b74c-15f1-4646-80e8-e76341d25d71}
inline constexpr GUID kIidWebResourceRequestedHandler{
    0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
// {453e667f-12c7-49d4-be6d-ddbe7956f57a}
inline constexpr GUID kIidWebResourceRequestedArgs{
    0x453e667f, 0x12c7, 0x49d4, {0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a}};
// {97055cd4-512c-4264-8b5f-e3f446cea6a5}
inline constexpr GUID kIidWebResourceRequest{
    0x97055cd4, 0x512c, 0x4264, {0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5}};
// {aafcc94f-fa27-48fd-97df-830ef75aaec9}
inline constexpr GUID kIidWebResourceResponse{
    0xaafcc94f, 0xfa27, 0x48fd, {0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9}};

// {b99369f3-9b11-47b5-bc6f-8e7895fcea17}
inline constexpr GUID kIidAddScriptCompletedHandler{
    0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
// {57213f19-00e6-49fa-8e07-898ea01ecbd2}
inline constexpr GUID kIidWebMessageReceivedHandler{
    0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
// {0f99a40c-e962-4207-9e92-e3d542eff849}
inline constexpr GUID kIidWebMessageReceivedArgs{
    0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}};

// {d4c185fe-c81c-4989-97af-2d3fa7ab5651}
inline constexpr GUID kIidNewWindowRequestedHandler{
    0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
// {34acb11c-fc37-4418-9132-f9c21d1eafb9}
inline constexpr GUID kIidNewWindowRequestedArgs{
    0x34acb11c, 0xfc37, 0x4418, {0x91, 0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9}};

// {e45d98b1-afef-45be-8baf-6c7728867f73}
inline constexpr GUID kIidContainsFullScreenElementChangedHandler{
    0xe45d98b1, 0xafef, 0x45be, {0x8b, 0xaf, 0x6c, 0x77, 0x28, 0x86, 0x7f, 0x73}};

// {d33a35bf-1c49-4f98-93ab-006e0533fe1c}
inline constexpr GUID kIidNavigationCompletedHandler{
    0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};
// {30d68b7d-20d9-4752-a9ca-ec8448fbb5c1}
inline constexpr GUID kIidNavigationCompletedArgs{
    0x30d68b7d, 0x20d9, 0x4752, {0xa9, 0xca, 0xec, 0x84, 0x48, 0xfb, 0xb5, 0xc1}};
// {fdf8b738-ee1e-4db2-a329-8d7d7b74d792}
inline constexpr GUID kIidNavigationCompletedArgs2{
    0xfdf8b738, 0xee1e, 0x4db2, {0xa3, 0x29, 0x8d, 0x7d, 0x7b, 0x74, 0xd7, 0x92}};
// {79e0aea4-990b-42d9-aa1d-0fcc2e5bc7f1}
inline constexpr GUID kIidProcessFailedHandler{
    0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
// {8155a9a4-1474-4a86-8cae-151b0fa6b8ca}
inline constexpr GUID kIidProcessFailedArgs{
    0x8155a9a4, 0x1474, 0x4a86, {0x8c, 0xae, 0x15, 0x1b, 0x0f, 0xa6, 0xb8, 0xca}};
// {b29c7e28-fa79-41a8-8e44-65811c76dcb2}
inline constexpr GUID kIidAcceleratorKeyPressedHandler{
    0xb29c7e28, 0xfa79, 0x41a8, {0x8e, 0x44, 0x65, 0x81, 0x1c, 0x76, 0xdc, 0xb2}};
// {9f760f8a-fb79-42be-9990-7b56900fa9c7}
inline constexpr GUID kIidAcceleratorKeyPressedArgs{
    0x9f760f8a, 0xfb79, 0x42be, {0x99, 0x90, 0x7b, 0x56, 0x90, 0x0f, 0xa9, 0xc7}};
// {2fde08a8-1e9a-4766-8c05-95a9ceb9d1c5}
inline constexpr GUID kIidEnvironmentOptions{
    0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};

// {0be78e56-c193-4051-b943-23b460c08bdb}
inline constexpr GUID kIidWebView11{
    0x0be78e56, 0xc193, 0x4051, {0xb9, 0x43, 0x23, 0xb4, 0x60, 0xc0, 0x8b, 0xdb}};
// {04d3fe1d-ab87-42fb-a898-da241d35b63c}
inline constexpr GUID kIidContextMenuRequestedHandler{
    0x04d3fe1d, 0xab87, 0x42fb, {0xa8, 0x98, 0xda, 0x24, 0x1d, 0x35, 0xb6, 0x3c}};
// {a1d309ee-c03f-11eb-8529-0242ac130003}
inline constexpr GUID kIidContextMenuRequestedArgs{
    0xa1d309ee, 0xc03f, 0x11eb, {0x85, 0x29, 0x02, 0x42, 0xac, 0x13, 0x00, 0x03}};
// {f562a2f5-c415-45cf-b909-d4b7c1e276d3}
inline constexpr GUID kIidContextMenuItemCollection{
    0xf562a2f5, 0xc415, 0x45cf, {0xb9, 0x09, 0xd4, 0xb7, 0xc1, 0xe2, 0x76, 0xd3}};
// {7aed49e3-a93f-497a-811c-749c6b6b6c65}
inline constexpr GUID kIidContextMenuItem{
    0x7aed49e3, 0xa93f, 0x497a, {0x81, 0x1c, 0x74, 0x9c, 0x6b, 0x6b, 0x6c, 0x65}};

// {364471e7-f2be-4910-bdba-d72077d51c4b}
inline constexpr GUID kIidContentLoadingHandler{
    0x364471e7, 0xf2be, 0x4910, {0xbd, 0xba, 0xd7, 0x20, 0x77, 0xd5, 0x1c, 0x4b}};
// {0c8a1275-9b6b-4901-87ad-70df25bafa6e}
inline constexpr GUID kIidContentLoadingArgs{
    0x0c8a1275, 0x9b6b, 0x4901, {0x87, 0xad, 0x70, 0xdf, 0x25, 0xba, 0xfa, 0x6e}};
// {319e423d-e0d7-4b8d-9254-ae9475de9b17}
inline constexpr GUID kIidEnvironment5{
    0x319e423d, 0xe0d7, 0x4b8d, {0x92, 0x54, 0xae, 0x94, 0x75, 0xde, 0x9b, 0x17}};
// {fa504257-a216-4911-a860-fe8825712861}
inline constexpr GUID kIidBrowserProcessExitedHandler{
    0xfa504257, 0xa216, 0x4911, {0xa8, 0x60, 0xfe, 0x88, 0x25, 0x71, 0x28, 0x61}};
// {1f00663f-af8c-4782-9cdd-dd01c52e34cb}
inline constexpr GUID kIidBrowserProcessExitedArgs{
    0x1f00663f, 0xaf8c, 0x4782, {0x9c, 0xdd, 0xdd, 0x01, 0xc5, 0x2e, 0x34, 0xcb}};

// The loader DLL's documented export, and the same call inside an installed runtime.
using CreateEnvironmentWithOptions =
    HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, PCWSTR user_data_folder, IUnknown* options,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace kelto::win::abi
