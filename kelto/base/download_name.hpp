// Where a download lands: pure rules for the file's name, shared by the engine backends.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kelto {

// The name a download is saved under, from the name the server or page suggested: its last path
// component only (no folder of the sender's choosing), without control characters, without the
// leading dots that would hide it or name a folder, at most 255 bytes (the extension kept, no UTF-8
// sequence cut); "pobrany-plik" when nothing is left.
std::string download_file_name(std::string_view suggested);

// `name`, or the first of "stem (1).ext", "stem (2).ext" ... for which `taken` is false, so that a
// download never replaces a file already there; none when the first thousand are all taken.
std::optional<std::string> unique_file_name(const std::string& name,
                                            const std::function<bool(const std::string&)>& taken);

}  // namespace kelto
