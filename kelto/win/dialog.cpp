#include "dialog.hpp"

#include <windows.h>
// windows.h first: the common-controls and shell headers rely on its types.
#include <commctrl.h>
#include <shellapi.h>

#include <string>

#include "kelto/error.hpp"
#include "wide.hpp"

namespace kelto::win {
namespace {

HRESULT CALLBACK on_dialog_event(HWND /*dialog*/, UINT event, WPARAM /*w*/, LPARAM l, LONG_PTR /*data*/) {
    if (event == TDN_HYPERLINK_CLICKED) {
        // The dialog only reports the click; opening the link is ours to do.
        ShellExecuteW(nullptr, L"open", reinterpret_cast<const wchar_t*>(l), nullptr, nullptr, SW_SHOWNORMAL);
    }
    return S_OK;
}

Result<void> show_task_dialog(const std::wstring& instruction, const std::wstring& content) {
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.pszWindowTitle = L"Error";
    config.pszMainIcon = TD_ERROR_ICON;
    config.pszMainInstruction = instruction.c_str();
    config.pszContent = content.empty() ? nullptr : content.c_str();
    config.pfCallback = &on_dialog_event;
    if (const HRESULT hr = TaskDialogIndirect(&config, nullptr, nullptr, nullptr); FAILED(hr)) {
        return std::unexpected(from_hresult(hr, "cannot show a task dialog"));
    }
    return {};
}

}  // namespace

void show_error_dialog(std::string_view message, std::string_view details) {
    const std::wstring instruction = to_wide(message);
    if (!show_task_dialog(instruction, to_wide(details))) {
        // Without the version-6 common controls there is no task dialog; a message box still tells.
        MessageBoxW(nullptr, instruction.c_str(), L"Error", MB_OK | MB_ICONERROR);
    }
}

}  // namespace kelto::win
