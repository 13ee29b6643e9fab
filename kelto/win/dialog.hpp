#pragma once

#include <windows.h>

#include <string_view>

namespace kelto::win {

// The shell's error dialog: a task dialog titled "Error" with the error icon, `instruction` as its
// main text, `content` (which may hold <a href="...">links</a>) below it, and `details` (for a
// technical message) behind the dialog's expander, when not empty. Links open in the default browser.
// Returns when the user dismisses it.
void show_error_dialog(std::string_view instruction, std::string_view content, std::string_view details = {});

// A question with two answers, modal to `owner`: a task dialog titled `title` with the warning icon,
// `instruction` and `content`, and the buttons `wait` (the default, also Esc and the close button) and
// `reload`. True when the user chose `reload`.
bool ask_wait_or_reload(HWND owner, std::string_view title, std::string_view instruction,
                        std::string_view content, std::string_view wait, std::string_view reload);

}  // namespace kelto::win
