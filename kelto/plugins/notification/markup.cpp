// The pure pieces that notifications are composed with: markup escaping and the toast XML.
#include <string>
#include <string_view>

#include "notification_runtime.hpp"

namespace kelto {

std::string escape_markup(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

namespace {

// XML 1.0 cannot carry C0 controls other than tab, LF and CR, not even as references; a document
// with one would not load, and the whole toast would be lost.
std::string xml_text(std::string_view text) {
    std::string out;
    for (char c : escape_markup(text)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            out += "\uFFFD";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

std::string toast_xml(std::string_view title, std::string_view body, std::string_view launch) {
    // A click opens `launch` through its scheme's handler (protocol activation), which starts the
    // program again: an in-process Activated handler may not take the foreground, and the toast
    // object that would receive it is gone once the popup has timed out, so a click in the
    // notification centre would do nothing. Toast content schema, <toast> activationType and launch:
    // https://learn.microsoft.com/windows/apps/design/shell/tiles-and-notifications/toast-schema
    return "<toast activationType=\"protocol\" launch=\"" + xml_text(launch) +
           "\" duration=\"short\"><visual><binding template=\"ToastGeneric\"><text>" + xml_text(title) +
           "</text><text>" + xml_text(body) + "</text></binding></visual><audio silent=\"true\"/></toast>";
}

}  // namespace kelto
