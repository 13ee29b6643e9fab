// The program's activation URI: the application identifier used as a private-use URI scheme (the
// reversed domain name form of RFC 8252, section 7.1), which a click on a notification opens when
// the notification was made for protocol activation. Windows starts the program again with the URI
// as its one argument; the running instance comes forward through the single-instance path, and
// nothing else is read from the URI, since any web page can open it too. Pure, so that it is tested
// on every platform.
#pragma once

#include <string>
#include <string_view>

namespace kelto {

// "<identifier>:focus", what a notification asks to be opened with when it is clicked.
std::string activation_uri(std::string_view identifier);

// True when `argument` is a URI of the scheme `identifier`: it begins with the identifier and a colon,
// the scheme compared without regard to ASCII case (RFC 3986, section 3.1), whatever follows the
// colon. An empty identifier has no scheme, and a bare identifier without its colon is no URI.
bool is_activation_uri(std::string_view argument, std::string_view identifier);

}  // namespace kelto
