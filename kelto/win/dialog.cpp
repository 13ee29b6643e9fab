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

bool ask_wait_or_reload(HWND owner, std::string_view title, std::string_view instruction,
                        std::string_view content, std::string_view wait, std::string_view reload) {
    constexpr int kWait = 100;
    constexpr int kReload = 101;
    const std::wstring wide_title = to_wide(title);
    const std::wstring wide_instruction = to_wide(instruction);
    const std::wstring wide_content = to_wide(content);
    const std::wstring wide_wait = to_wide(wait);
    const std::wstring wide_reload = to_wide(reload);
    const TASKDIALOG_BUTTON buttons[] = {{kWait, wide_wait.c_str()}, {kReload, wide_reload.c_str()}};
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = owner;
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
    config.pszWindowTitle = wide_title.c_str();
    config.pszMainIcon = TD_WARNING_ICON;
    config.pszMainInstruction = wide_instruction.c_str();
    config.pszContent = wide_content.c_str();
    config.cButtons = 2;
    config.pButtons = buttons;
    config.nDefaultButton = kWait;
    int chosen = kWait;
    if (FAILED(TaskDialogIndirect(&config, &chosen, nullptr, nullptr))) {
        // Without the version-6 common controls: a message box, whose "Retry" stands for reloading.
        const std::wstring text = wide_instruction + L"\n\n" + wide_content;
        return MessageBoxW(owner, text.c_str(), wide_title.c_str(), MB_RETRYCANCEL | MB_ICONWARNING) ==
               IDRETRY;
    }
    return chosen == kReload;
}

}  // namespace kelto::win
