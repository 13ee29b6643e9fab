#pragma once

#include <string_view>

namespace kelto::win {

// The shell's error dialog: a task dialog titled "Error" with the error icon, `message` as its main
// text and `details` (which may hold <a href="...">links</a>) below it. Links open in the default
// browser. Returns when the user dismisses it.
void show_error_dialog(std::string_view message, std::string_view details);

}  // namespace kelto::win
