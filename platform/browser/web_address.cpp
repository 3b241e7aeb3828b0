/*
 * Decides whether a text is a web address and does small calculations on ports, texts, boxes and
 * zoom values. Address questions go through one parser, check_web_address: it filters on the
 * scheme by hand, lets libcurl split the rest, and yields either an address or a problem. The
 * origin and host helpers read only the address half of that result. The other public functions
 * work on their arguments alone, and no state is kept between calls.
 */
#include "platform/browser/web_address.h"

#include <curl/curl.h>

#include <algorithm>
#include <iterator>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace brindlex::browser {
namespace {

struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct PartFree {
    void operator()(char* part) const { curl_free(part); }
};
using Part = std::unique_ptr<char, PartFree>;

bool is_scheme_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

// Changes ASCII letters only, whatever the locale, so the bytes of multi-byte characters pass
// through untouched.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The scheme of an absolute URL ("javascript:..." has one too), empty when the text has none.
std::string scheme_of(std::string_view text) {
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    char first = text[0];
    if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'))) return {};
    // Anything before the first colon can pass as a scheme: "localhost:8080" gives "localhost" and
    // so ends as NotWeb, while "a/b:c" gives none because of the slash.
    if (!std::all_of(text.begin(), text.begin() + colon, is_scheme_char)) return {};
    return lower(text.substr(0, colon));
}

// Null means the part is absent or could not be read; callers don't tell the two apart.
Part get(CURLU* url, CURLUPart what, unsigned flags = 0) {
    char* part = nullptr;
    if (curl_url_get(url, what, &part, flags) != CURLUE_OK) return nullptr;
    return Part(part);
}

}  // namespace

// The problem starts as NotAnAddress and turns to NotWeb once a scheme is found, so each early
// return carries its reason. It stays NotWeb on success too, so test the address first.
AddressCheck check_web_address(std::string_view text) {
    AddressCheck check;
    // libcurl gets a C string, which would end at an embedded NUL and leave the rest unchecked.
    if (text.find('\0') != std::string_view::npos) return check;
    std::string scheme = scheme_of(text);
    if (scheme.empty()) return check;
    check.problem = AddressProblem::NotWeb;
    if (scheme != "http" && scheme != "https") return check;

    std::unique_ptr<CURLU, UrlFree> url(curl_url());
    if (!url) return check;
    std::string owned(text);
    CURLUcode parsed = curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), CURLU_ALLOW_SPACE);
    if (parsed == CURLUE_NO_HOST) return check;
    if (parsed != CURLUE_OK) {
        check.problem = AddressProblem::NotAnAddress;
        return check;
    }
    Part host = get(url.get(), CURLUPART_HOST);
    if (!host || !*host) return check;
    Part user = get(url.get(), CURLUPART_USER);
    Part password = get(url.get(), CURLUPART_PASSWORD);
    if ((user && *user) || (password && *password)) return check;
    Part port = get(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);

    WebAddress address;
    address.scheme = scheme;
    address.host = lower(host.get());
    address.port = port ? std::atoi(port.get()) : (scheme == "https" ? 443 : 80);
    check.address = std::move(address);
    return check;
}

bool is_restricted_port(int port) {
    // Keep this ascending; the binary search below depends on it.
    static constexpr int kRestricted[] = {
        1,    7,    9,    11,   13,   15,   17,   19,   20,   21,   22,   23,   25,   37,    42,   43,   53,
        69,   77,   79,   87,   95,   101,  102,  103,  104,  109,  110,  111,  113,  115,   117,  119,  123,
        135,  137,  139,  143,  161,  179,  389,  427,  465,  512,  513,  514,  515,  526,   530,  531,  532,
        540,  548,  554,  556,  563,  587,  601,  636,  989,  990,  993,  995,  1719, 1720,  1723, 2049, 3659,
        4045, 4190, 5060, 5061, 6000, 6566, 6665, 6666, 6667, 6668, 6669, 6679, 6697, 10080,
    };
    return std::binary_search(std::begin(kRestricted), std::end(kRestricted), port);
}

bool same_web_origin(std::string_view a, std::string_view b) {
    auto first = check_web_address(a).address;
    auto second = check_web_address(b).address;
    // Two texts that are not web addresses never match, even when identical.
    return first && second && first->scheme == second->scheme && first->host == second->host &&
           first->port == second->port;
}

std::string web_host(std::string_view text) {
    auto address = check_web_address(text).address;
    return address ? address->host : std::string();
}

std::string cut_utf16(std::string_view text, std::size_t units) {
    std::size_t used = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        std::size_t cost = length == 4 ? 2 : 1;  // characters beyond the BMP are surrogate pairs
        // With "a" plus an emoji and 2 units, the emoji would bring the total to 3, so only "a" is
        // kept. A sequence cut short at the end of the text is dropped too.
        if (used + cost > units || i + length > text.size()) break;
        used += cost;
        i += length;
    }
    return std::string(text.substr(0, i));
}

long round_half_away(double value) {
    if (!std::isfinite(value)) return 0;
    // Boxes are window pixels; anything beyond this is no box at all.
    value = std::clamp(value, -1e9, 1e9);
    return std::lround(value);
}

Box clip_box(Box box, long host_width, long host_height) {
    long left = std::max(box.x, 0L);
    long top = std::max(box.y, 0L);
    long right = std::min(box.x + box.width, host_width);
    long bottom = std::min(box.y + box.height, host_height);
    // A box wholly outside gives right <= left or bottom <= top; it becomes the all-zero box
    // instead of one with negative sizes.
    if (box.width <= 0 || box.height <= 0 || right <= left || bottom <= top) return {};
    return Box{left, top, right - left, bottom - top};
}

double clamp_zoom(std::optional<double> value) {
    // NaN would pass through std::clamp unchanged, so it is replaced by 0.0 first, which the clamp
    // raises to 0.5.
    double zoom = value && std::isfinite(*value) ? *value : 0.0;
    return std::clamp(zoom, 0.5, 2.0);
}

}  // namespace brindlex::browser
