// Our hand-declared WebView2 interfaces (kelto/win/webview2_abi.hpp) against Microsoft's own header
// from the WebView2 SDK package: every interface ID that we declare equals Microsoft's, every method
// that we call or implement sits in the same vtable slot, and the interfaces that we implement
// ourselves (the completion and event handlers, the environment options) have no slot that we leave
// out. All of it is checked while this file compiles; the program never includes the SDK.
//
// Microsoft's header is read in its C form (CINTERFACE), whose vtable structures list every slot as a
// member in order, so that a slot is offsetof(...Vtbl, Method) / sizeof(void*). Its interface IDs are
// `const IID` definitions, which C++ cannot read in a constant expression: while the header is read,
// EXTERN_C (which opens each of them) makes each a constexpr variable template instead, in C++
// linkage; the one declaration without a value, the type library's ID, is renamed to one with an
// empty value. Nothing else in the header uses EXTERN_C.
#include <windows.h>
// windows.h first: the COM headers rely on its types.
#include <eventtoken.h>
#include <oaidl.h>
#include <objidl.h>

#include <cstddef>

#pragma push_macro("EXTERN_C")
#undef EXTERN_C
#define EXTERN_C                \
    extern "C++" template <int> \
    constexpr
#define LIBID_WebView2 \
    kelto_unused_library_id {}
#define CINTERFACE
#include "WebView2.h"
#undef CINTERFACE
#undef LIBID_WebView2
#pragma pop_macro("EXTERN_C")

#include "webview2_abi.hpp"

namespace {

namespace abi = kelto::win::abi;

constexpr bool same(const GUID& ours, const GUID& microsofts) {
    if (ours.Data1 != microsofts.Data1 || ours.Data2 != microsofts.Data2 || ours.Data3 != microsofts.Data3) {
        return false;
    }
    for (int i = 0; i < 8; ++i) {
        if (ours.Data4[i] != microsofts.Data4[i]) {
            return false;
        }
    }
    return true;
}

#define KELTO_SAME_IID(ours, interface) \
    static_assert(same(abi::ours, IID_##interface<0>), #ours " is not Microsoft's IID_" #interface)

#define KELTO_MICROSOFT_SLOT(interface, method) (offsetof(::interface##Vtbl, method) / sizeof(void*))

#define KELTO_SAME_SLOT(interface, method)                                                  \
    static_assert(abi::interface::slot_##method == KELTO_MICROSOFT_SLOT(interface, method), \
                  #interface "::" #method " is not in Microsoft's slot")

// An interface that we implement answers every slot that the runtime may call: its last method is
// Microsoft's last.
#define KELTO_NO_SLOT_LEFT_OUT(interface, last_method)                                                 \
    static_assert(sizeof(::interface##Vtbl) / sizeof(void*) == abi::interface::slot_##last_method + 1, \
                  #interface " has slots after " #last_method)

KELTO_SAME_IID(kIidEnvironment, ICoreWebView2Environment);
KELTO_SAME_IID(kIidEnvironmentCompletedHandler, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler);
KELTO_SAME_IID(kIidControllerCompletedHandler, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler);
KELTO_SAME_IID(kIidController, ICoreWebView2Controller);
KELTO_SAME_IID(kIidWebView, ICoreWebView2);
KELTO_SAME_IID(kIidSettings, ICoreWebView2Settings);
KELTO_SAME_IID(kIidSettings2, ICoreWebView2Settings2);
KELTO_SAME_IID(kIidSettings3, ICoreWebView2Settings3);
KELTO_SAME_IID(kIidController2, ICoreWebView2Controller2);
KELTO_SAME_IID(kIidController4, ICoreWebView2Controller4);
KELTO_SAME_IID(kIidNavigationStartingHandler, ICoreWebView2NavigationStartingEventHandler);
KELTO_SAME_IID(kIidNavigationStartingArgs, ICoreWebView2NavigationStartingEventArgs);
KELTO_SAME_IID(kIidExecuteScriptCompletedHandler, ICoreWebView2ExecuteScriptCompletedHandler);
KELTO_SAME_IID(kIidWebResourceRequestedHandler, ICoreWebView2WebResourceRequestedEventHandler);
KELTO_SAME_IID(kIidWebResourceRequestedArgs, ICoreWebView2WebResourceRequestedEventArgs);
KELTO_SAME_IID(kIidWebResourceRequest, ICoreWebView2WebResourceRequest);
KELTO_SAME_IID(kIidWebResourceResponse, ICoreWebView2WebResourceResponse);
KELTO_SAME_IID(kIidAddScriptCompletedHandler,
               ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler);
KELTO_SAME_IID(kIidWebMessageReceivedHandler, ICoreWebView2WebMessageReceivedEventHandler);
KELTO_SAME_IID(kIidWebMessageReceivedArgs, ICoreWebView2WebMessageReceivedEventArgs);
KELTO_SAME_IID(kIidNewWindowRequestedHandler, ICoreWebView2NewWindowRequestedEventHandler);
KELTO_SAME_IID(kIidNewWindowRequestedArgs, ICoreWebView2NewWindowRequestedEventArgs);
KELTO_SAME_IID(kIidContainsFullScreenElementChangedHandler,
               ICoreWebView2ContainsFullScreenElementChangedEventHandler);
KELTO_SAME_IID(kIidNavigationCompletedHandler, ICoreWebView2NavigationCompletedEventHandler);
KELTO_SAME_IID(kIidNavigationCompletedArgs, ICoreWebView2NavigationCompletedEventArgs);
KELTO_SAME_IID(kIidNavigationCompletedArgs2, ICoreWebView2NavigationCompletedEventArgs2);
KELTO_SAME_IID(kIidProcessFailedHandler, ICoreWebView2ProcessFailedEventHandler);
KELTO_SAME_IID(kIidProcessFailedArgs, ICoreWebView2ProcessFailedEventArgs);
KELTO_SAME_IID(kIidAcceleratorKeyPressedHandler, ICoreWebView2AcceleratorKeyPressedEventHandler);
KELTO_SAME_IID(kIidAcceleratorKeyPressedArgs, ICoreWebView2AcceleratorKeyPressedEventArgs);
KELTO_SAME_IID(kIidEnvironmentOptions, ICoreWebView2EnvironmentOptions);
KELTO_SAME_IID(kIidWebView11, ICoreWebView2_11);
KELTO_SAME_IID(kIidContextMenuRequestedHandler, ICoreWebView2ContextMenuRequestedEventHandler);
KELTO_SAME_IID(kIidContextMenuRequestedArgs, ICoreWebView2ContextMenuRequestedEventArgs);
KELTO_SAME_IID(kIidContextMenuItemCollection, ICoreWebView2ContextMenuItemCollection);
KELTO_SAME_IID(kIidContextMenuItem, ICoreWebView2ContextMenuItem);
KELTO_SAME_IID(kIidContentLoadingHandler, ICoreWebView2ContentLoadingEventHandler);
KELTO_SAME_IID(kIidContentLoadingArgs, ICoreWebView2ContentLoadingEventArgs);
KELTO_SAME_IID(kIidEnvironment5, ICoreWebView2Environment5);
KELTO_SAME_IID(kIidBrowserProcessExitedHandler, ICoreWebView2BrowserProcessExitedEventHandler);
KELTO_SAME_IID(kIidBrowserProcessExitedArgs, ICoreWebView2BrowserProcessExitedEventArgs);

KELTO_SAME_SLOT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, Invoke);
KELTO_SAME_SLOT(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, Invoke);
KELTO_SAME_SLOT(ICoreWebView2ExecuteScriptCompletedHandler, Invoke);
KELTO_SAME_SLOT(ICoreWebView2NavigationStartingEventArgs, get_Uri);
KELTO_SAME_SLOT(ICoreWebView2NavigationStartingEventArgs, get_IsRedirected);
KELTO_SAME_SLOT(ICoreWebView2NavigationStartingEventArgs, put_Cancel);
KELTO_SAME_SLOT(ICoreWebView2NavigationStartingEventHandler, Invoke);
KELTO_SAME_SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_Uri);
KELTO_SAME_SLOT(ICoreWebView2NewWindowRequestedEventArgs, put_Handled);
KELTO_SAME_SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_IsUserInitiated);
KELTO_SAME_SLOT(ICoreWebView2NewWindowRequestedEventHandler, Invoke);
KELTO_SAME_SLOT(ICoreWebView2ContainsFullScreenElementChangedEventHandler, Invoke);
KELTO_SAME_SLOT(ICoreWebView2WebResourceRequest, get_Uri);
KELTO_SAME_SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_Request);
KELTO_SAME_SLOT(ICoreWebView2WebResourceRequestedEventArgs, put_Response);
KELTO_SAME_SLOT(ICoreWebView2WebResourceRequestedEventHandler, Invoke);
KELTO_SAME_SLOT(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, Invoke);
KELTO_SAME_SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_Source);
KELTO_SAME_SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_WebMessageAsJson);
KELTO_SAME_SLOT(ICoreWebView2WebMessageReceivedEventHandler, Invoke);
KELTO_SAME_SLOT(ICoreWebView2NavigationCompletedEventArgs, get_IsSuccess);
KELTO_SAME_SLOT(ICoreWebView2NavigationCompletedEventArgs, get_WebErrorStatus);
KELTO_SAME_SLOT(ICoreWebView2NavigationCompletedEventArgs, get_NavigationId);
KELTO_SAME_SLOT(ICoreWebView2NavigationCompletedEventArgs2, get_HttpStatusCode);
KELTO_SAME_SLOT(ICoreWebView2NavigationCompletedEventHandler, Invoke);
KELTO_SAME_SLOT(ICoreWebView2ContentLoadingEventArgs, get_IsErrorPage);
KELTO_SAME_SLOT(ICoreWebView2ContentLoadingEventArgs, get_NavigationId);
KELTO_SAME_SLOT(ICoreWebView2ContentLoadingEventHandler, Invoke);
KELTO_SAME_SLOT(ICoreWebView2ProcessFailedEventArgs, get_ProcessFailedKind);
KELTO_SAME_SLOT(ICoreWebView2ProcessFailedEventHandler, Invoke);
KELTO_SAME_SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, get_KeyEventKind);
KELTO_SAME_SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, get_VirtualKey);
KELTO_SAME_SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, get_KeyEventLParam);
KELTO_SAME_SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, get_PhysicalKeyStatus);
KELTO_SAME_SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, get_Handled);
KELTO_SAME_SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, put_Handled);
KELTO_SAME_SLOT(ICoreWebView2AcceleratorKeyPressedEventHandler, Invoke);
KELTO_SAME_SLOT(ICoreWebView2EnvironmentOptions, get_AdditionalBrowserArguments);
KELTO_SAME_SLOT(ICoreWebView2EnvironmentOptions, put_AdditionalBrowserArguments);
KELTO_SAME_SLOT(ICoreWebView2EnvironmentOptions, get_Language);
KELTO_SAME_SLOT(ICoreWebView2EnvironmentOptions, put_Language);
KELTO_SAME_SLOT(ICoreWebView2EnvironmentOptions, get_TargetCompatibleBrowserVersion);
KELTO_SAME_SLOT(ICoreWebView2EnvironmentOptions, put_TargetCompatibleBrowserVersion);
KELTO_SAME_SLOT(ICoreWebView2EnvironmentOptions, get_AllowSingleSignOnUsingOSPrimaryAccount);
KELTO_SAME_SLOT(ICoreWebView2EnvironmentOptions, put_AllowSingleSignOnUsingOSPrimaryAccount);
KELTO_SAME_SLOT(ICoreWebView2Settings, put_AreDevToolsEnabled);
KELTO_SAME_SLOT(ICoreWebView2Settings, put_IsBuiltInErrorPageEnabled);
KELTO_SAME_SLOT(ICoreWebView2Settings2, get_UserAgent);
KELTO_SAME_SLOT(ICoreWebView2Settings2, put_UserAgent);
KELTO_SAME_SLOT(ICoreWebView2Settings3, put_AreBrowserAcceleratorKeysEnabled);
KELTO_SAME_SLOT(ICoreWebView2, get_Settings);
KELTO_SAME_SLOT(ICoreWebView2, get_Source);
KELTO_SAME_SLOT(ICoreWebView2, Navigate);
KELTO_SAME_SLOT(ICoreWebView2, NavigateToString);
KELTO_SAME_SLOT(ICoreWebView2, add_NavigationStarting);
KELTO_SAME_SLOT(ICoreWebView2, remove_NavigationStarting);
KELTO_SAME_SLOT(ICoreWebView2, add_ContentLoading);
KELTO_SAME_SLOT(ICoreWebView2, remove_ContentLoading);
KELTO_SAME_SLOT(ICoreWebView2, add_NavigationCompleted);
KELTO_SAME_SLOT(ICoreWebView2, remove_NavigationCompleted);
KELTO_SAME_SLOT(ICoreWebView2, add_ProcessFailed);
KELTO_SAME_SLOT(ICoreWebView2, remove_ProcessFailed);
KELTO_SAME_SLOT(ICoreWebView2, AddScriptToExecuteOnDocumentCreated);
KELTO_SAME_SLOT(ICoreWebView2, ExecuteScript);
KELTO_SAME_SLOT(ICoreWebView2, Reload);
KELTO_SAME_SLOT(ICoreWebView2, PostWebMessageAsJson);
KELTO_SAME_SLOT(ICoreWebView2, add_WebMessageReceived);
KELTO_SAME_SLOT(ICoreWebView2, remove_WebMessageReceived);
KELTO_SAME_SLOT(ICoreWebView2, GoBack);
KELTO_SAME_SLOT(ICoreWebView2, add_NewWindowRequested);
KELTO_SAME_SLOT(ICoreWebView2, remove_NewWindowRequested);
KELTO_SAME_SLOT(ICoreWebView2, add_ContainsFullScreenElementChanged);
KELTO_SAME_SLOT(ICoreWebView2, remove_ContainsFullScreenElementChanged);
KELTO_SAME_SLOT(ICoreWebView2, get_ContainsFullScreenElement);
KELTO_SAME_SLOT(ICoreWebView2, add_WebResourceRequested);
KELTO_SAME_SLOT(ICoreWebView2, remove_WebResourceRequested);
KELTO_SAME_SLOT(ICoreWebView2, AddWebResourceRequestedFilter);
KELTO_SAME_SLOT(ICoreWebView2ContextMenuItem, get_Name);
KELTO_SAME_SLOT(ICoreWebView2ContextMenuItem, get_Kind);
KELTO_SAME_SLOT(ICoreWebView2ContextMenuItemCollection, get_Count);
KELTO_SAME_SLOT(ICoreWebView2ContextMenuItemCollection, GetValueAtIndex);
KELTO_SAME_SLOT(ICoreWebView2ContextMenuItemCollection, RemoveValueAtIndex);
KELTO_SAME_SLOT(ICoreWebView2ContextMenuRequestedEventArgs, get_MenuItems);
KELTO_SAME_SLOT(ICoreWebView2ContextMenuRequestedEventHandler, Invoke);
KELTO_SAME_SLOT(ICoreWebView2_11, add_ContextMenuRequested);
KELTO_SAME_SLOT(ICoreWebView2_11, remove_ContextMenuRequested);
KELTO_SAME_SLOT(ICoreWebView2Controller, put_IsVisible);
KELTO_SAME_SLOT(ICoreWebView2Controller, put_Bounds);
KELTO_SAME_SLOT(ICoreWebView2Controller, get_ZoomFactor);
KELTO_SAME_SLOT(ICoreWebView2Controller, put_ZoomFactor);
KELTO_SAME_SLOT(ICoreWebView2Controller, MoveFocus);
KELTO_SAME_SLOT(ICoreWebView2Controller, add_AcceleratorKeyPressed);
KELTO_SAME_SLOT(ICoreWebView2Controller, remove_AcceleratorKeyPressed);
KELTO_SAME_SLOT(ICoreWebView2Controller, NotifyParentWindowPositionChanged);
KELTO_SAME_SLOT(ICoreWebView2Controller, Close);
KELTO_SAME_SLOT(ICoreWebView2Controller, get_CoreWebView2);
KELTO_SAME_SLOT(ICoreWebView2Controller2, put_DefaultBackgroundColor);
KELTO_SAME_SLOT(ICoreWebView2Controller4, put_AllowExternalDrop);
KELTO_SAME_SLOT(ICoreWebView2Environment, CreateCoreWebView2Controller);
KELTO_SAME_SLOT(ICoreWebView2Environment, CreateWebResourceResponse);
KELTO_SAME_SLOT(ICoreWebView2BrowserProcessExitedEventHandler, Invoke);
KELTO_SAME_SLOT(ICoreWebView2Environment5, add_BrowserProcessExited);
KELTO_SAME_SLOT(ICoreWebView2Environment5, remove_BrowserProcessExited);

// The colour that put_DefaultBackgroundColor takes by value: the same four bytes in the same order.
static_assert(sizeof(abi::Color) == sizeof(COREWEBVIEW2_COLOR),
              "abi::Color is not COREWEBVIEW2_COLOR's size");
static_assert(offsetof(abi::Color, a) == offsetof(COREWEBVIEW2_COLOR, A) &&
                  offsetof(abi::Color, r) == offsetof(COREWEBVIEW2_COLOR, R) &&
                  offsetof(abi::Color, g) == offsetof(COREWEBVIEW2_COLOR, G) &&
                  offsetof(abi::Color, b) == offsetof(COREWEBVIEW2_COLOR, B),
              "abi::Color's channels are not in COREWEBVIEW2_COLOR's order");

KELTO_NO_SLOT_LEFT_OUT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, Invoke);
KELTO_NO_SLOT_LEFT_OUT(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, Invoke);
KELTO_NO_SLOT_LEFT_OUT(ICoreWebView2ExecuteScriptCompletedHandler, Invoke);
KELTO_NO_SLOT_LEFT_OUT(ICoreWebView2NavigationStartingEventHandler, Invoke);
KELTO_NO_SLOT_LEFT_OUT(ICoreWebView2NewWindowRequestedEventHandler, Invoke);
KELTO_NO_SLOT_LEFT_OUT(ICoreWebView2ContainsFullScreenElementChangedEventHandler, Invoke);
KELTO_NO_SLOT_LEFT_OUT(ICoreWebView2WebResourceRequestedEventHandler, Invoke);
KELTO_NO_SLOT_LEFT_OUT(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, Invoke);
KELTO_NO_SLOT_LEFT_OUT(ICoreWebView2WebMessageReceivedEventHandler, Invoke);
KELTO_NO_SLOT_LEFT_OUT(ICoreWebView2NavigationCompletedEventHandler, Invoke);
KELTO_NO_SLOT_LEFT_OUT(ICoreWebView2ContentLoadingEventHandler, Invoke);
KELTO_NO_SLOT_LEFT_OUT(ICoreWebView2ProcessFailedEventHandler, Invoke);
KELTO_NO_SLOT_LEFT_OUT(ICoreWebView2AcceleratorKeyPressedEventHandler, Invoke);
KELTO_NO_SLOT_LEFT_OUT(ICoreWebView2ContextMenuRequestedEventHandler, Invoke);
KELTO_NO_SLOT_LEFT_OUT(ICoreWebView2BrowserProcessExitedEventHandler, Invoke);
KELTO_NO_SLOT_LEFT_OUT(ICoreWebView2EnvironmentOptions, put_AllowSingleSignOnUsingOSPrimaryAccount);

}  // namespace

// Compiling this file is the check (the test compiles it with -fsyntax-only).
