#include "dialog.hpp"

#include <windows.h>
// windows.h first: the common-controls and shell headers rely on its types.
#include <commctrl.h>
#include <shellapi.h>

#include <string>

#include "kelto/wide.hpp"

namespace kelto::win {
namespace {

HRESULT CALLBACK on_dialog_event(HWND /*dialog*/, UINT event, WPARAM /*w*/, LPARAM l, LONG_PTR /*data*/) {
    if (event == TDN_HYPERLINK_CLICKED) {
        // The dialog only reports the click; opening the link is ours to do.
        ShellExecuteW(nullptr, L"open", reinterpret_cast<const wchar_t*>(l), nullptr, nullptr, SW_SHOWNORMAL);
    }
    return S_OK;
}

}  // namespace

void show_error_dialog(std::string_view message, std::string_view details) {
    const std::wstring instruction = to_wide(message);
    const std::wstring content = to_wide(details);
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.pszWindowTitle = L"Error";
    config.pszMainIcon = TD_ERROR_ICON;
    config.pszMainInstruction = instruction.c_str();
    config.pszContent = content.empty() ? nullptr : content.c_str();
    config.pfCallback = &on_dialog_event;
    if (FAILED(TaskDialogIndirect(&config, nullptr, nullptr, nullptr))) {
        // Without the version-6 common controls there is no task dialog; a message box still tells.
        MessageBoxW(nullptr, instruction.c_str(), L"Error", MB_OK | MB_ICONERROR);
    }
}

}  // namespace kelto::win
