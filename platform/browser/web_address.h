// The rules the browser tabs apply to addresses, texts and boxes: what counts as a web address,
// when two addresses share an origin, how texts are cut in UTF-16 code units (as the page counts
// them), and how a box is rounded and clipped. Pure; both the command and the tab module use it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace brindlex::browser {

// An http or https address, split as far as the tabs need it.
struct WebAddress {
    std::string scheme;  // "http" or "https", lower case
    std::string host;    // lower case; IPv6 hosts keep their brackets
    int port = 0;        // the effective port: the explicit one, else 443 for https, else 80
};

enum class AddressProblem {
    NotAnAddress,  // does not parse as an absolute URL
    NotWeb,        // another scheme, no host, or a user name or password
};

struct AddressCheck {
    std::optional<WebAddress> address;
    AddressProblem problem = AddressProblem::NotAnAddress;
};

// Parses an absolute URL (through libcurl's URL API) and says whether it is a web address: the
// scheme, compared in lower case, "http" or "https", a non-empty host, an empty user name and
// no password.
AddressCheck check_web_address(std::string_view text);

inline bool is_web_address(std::string_view text) { return check_web_address(text).address.has_value(); }

// A port browsers never connect to, whatever the scheme (the Fetch standard's "bad ports",
// which WebKit refuses too).
bool is_restricted_port(int port);

// Both are web addresses with equal scheme, host and effective port.
bool same_web_origin(std::string_view a, std::string_view b);

// The host of a web address, empty for anything else.
std::string web_host(std::string_view text);

// The longest prefix of valid UTF-8 text that is at most `units` UTF-16 code units long; a
// character is never split.
std::string cut_utf16(std::string_view text, std::size_t units);

// A number rounded to the nearest whole number, halves away from zero; anything that is not a
// finite number counts as 0.
long round_half_away(double value);

struct Box {
    long x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
    bool operator==(const Box&) const = default;
};

// The part of the box inside a host of the given size (origin top left); empty when none.
Box clip_box(Box box, long host_width, long host_height);

// Page zoom from an action's value: a number clamped to 0.5 .. 2.0, anything else 0.5.
double clamp_zoom(std::optional<double> value);

}  // namespace brindlex::browser
