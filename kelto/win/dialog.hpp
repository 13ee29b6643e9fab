#pragma once

#include <string_view>

namespace kelto::win {

// The shell's error dialog: a task dialog titled "Error" with the error icon, `instruction` as its
// main text, `content` (which may hold <a href="...">links</a>) below it, and `details` (for a
// technical message) behind the dialog's expander, when not empty. Links open in the default browser.
// Returns when the user dismisses it.
void show_error_dialog(std::string_view instruction, std::string_view content, std::string_view details = {});

}  // namespace kelto::win
