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

Result<void> show_task_dialog(const std::wstring& instruction, const std::wstring& content,
                              const std::wstring& details) {
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.pszWindowTitle = L"Error";
    config.pszMainIcon = TD_ERROR_ICON;
    config.pszMainInstruction = instruction.c_str();
    config.pszContent = content.empty() ? nullptr : content.c_str();
    if (!details.empty()) {
        config.pszExpandedInformation = details.c_str();
        config.pszExpandedControlText = L"Ukryj szczegóły";
        config.pszCollapsedControlText = L"Pokaż szczegóły";
    }
    config.pfCallback = &on_dialog_event;
    if (const HRESULT hr = TaskDialogIndirect(&config, nullptr, nullptr, nullptr); FAILED(hr)) {
        return std::unexpected(from_hresult(hr, "cannot show a task dialog"));
    }
    return {};
}

}  // namespace

void show_error_dialog(std::string_view instruction, std::string_view content, std::string_view details) {
    const std::wstring wide_instruction = to_wide(instruction);
    if (!show_task_dialog(wide_instruction, to_wide(content), to_wide(details))) {
        // Without the version-6 common controls there is no task dialog; a message box still tells.
        MessageBoxW(nullptr, wide_instruction.c_str(), L"Error", MB_OK | MB_ICONERROR);
    }
}

}  // namespace kelto::win
