// Hand-written: nlohmann's accept() decodes every string character through its lexer (about
// 21 ms for a screenshot answer); this scans strings as bytes and keeps nesting on a stack.
#include "browser_mcp/json_check.h"

#include <cstring>
#include <string>

namespace brindlex {
namespace {

// Decides whether a run of bytes is exactly one JSON value by moving one pointer from front to
// end, building nothing. run() drives it: value() reads the first value and leaves opened
// containers on a stack, then run() reads commas, further elements and closers until the stack is
// empty. A parsing step that returns true has moved the pointer past what it read, and the first
// false fails the whole check. An object serves one run, since the pointer is not set back.
class Checker {
  public:
    explicit Checker(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    // For {"a":[1,2]} the first value() call leaves `{[` on the stack and stops after the 1. The
    // loop then takes the comma and the 2, pops at `]` and pops again at `}`.
    bool run() {
        skip_space();
        if (!value()) return false;
        // Close the containers opened on the way.
        while (!stack_.empty()) {
            skip_space();
            if (p_ == end_) return false;
            char open = stack_.back();
            if (*p_ == (open == '{' ? '}' : ']')) {
                ++p_;
                stack_.pop_back();
                continue;
            }
            if (*p_ != ',') return false;
            ++p_;
            skip_space();
            if (open == '{' && !member_name()) return false;
            // A comma must be followed by an element: in [1,] value() meets the `]`, hands it to
            // number() and gets false.
            if (!value()) return false;
        }
        skip_space();
        return p_ == end_;
    }

  private:
    void skip_space() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }

    // `"name"` `:` and the space after it.
    bool member_name() {
        if (p_ == end_ || *p_ != '"' || !string()) return false;
        skip_space();
        if (p_ == end_ || *p_ != ':') return false;
        ++p_;
        skip_space();
        return true;
    }

    // One value; an opened container is left on the stack for run() to finish, except an empty one.
    bool value() {
        if (p_ == end_) return false;
        switch (*p_) {
            case '"':
                return string();
            case '{':
            case '[': {
                char open = *p_++;
                skip_space();
                // An empty pair has to be closed here, because once the opener is pushed a first
                // element is required.
                if (p_ != end_ && *p_ == (open == '{' ? '}' : ']')) {
                    ++p_;
                    return true;
                }
                stack_.push_back(open);
                if (open == '{' && !member_name()) return false;
                return value();
            }
            case 't':
                return literal("true");
            case 'f':
                return literal("false");
            case 'n':
                return literal("null");
            default:
                return number();
        }
    }

    bool literal(const char* word) {
        std::size_t n = std::strlen(word);
        // The length is compared first so that memcmp stays inside the text.
        if (static_cast<std::size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return false;
        p_ += n;
        return true;
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }
    static bool hex(char c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

    bool digits() {
        if (p_ == end_ || !digit(*p_)) return false;
        while (p_ != end_ && digit(*p_)) ++p_;
        return true;
    }

    bool number() {
        if (p_ != end_ && *p_ == '-') ++p_;
        if (p_ == end_) return false;
        // A leading zero ends the integer part: 01 leaves the 1 unread, and run() refuses it as
        // neither comma, closer nor end.
        if (*p_ == '0') {
            ++p_;
        } else if (!digits()) {
            return false;
        }
        if (p_ != end_ && *p_ == '.') {
            ++p_;
            if (!digits()) return false;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (!digits()) return false;
        }
        return true;
    }

    // From the opening quote through the closing one.
    bool string() {
        ++p_;
        while (p_ != end_) {
            // Unsigned, because where char is signed the bytes of a multi-byte UTF-8 character
            // would be negative and fail the control character test below.
            auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c < 0x20) return false;
            if (c != '\\') {
                ++p_;
                continue;
            }
            if (++p_ == end_) return false;
            switch (*p_) {
                case '"':
                case '\\':
                case '/':
                case 'b':
                case 'f':
                case 'n':
                case 'r':
                case 't':
                    ++p_;
                    break;
                case 'u':
                    // The pointer is on the u, so u and four hex digits need 5 bytes; the check
                    // keeps p_[1] to p_[4] inside the text.
                    if (end_ - p_ < 5) return false;
                    for (int i = 1; i <= 4; ++i)
                        if (!hex(p_[i])) return false;
                    p_ += 5;
                    break;
                default:
                    return false;
            }
        }
        return false;
    }

    const char* p_;
    const char* end_;
    // Openers still waiting for their closer, innermost last.
    std::string stack_;
};

}  // namespace

bool is_one_json_value(std::string_view text) { return Checker(text).run(); }

}  // namespace brindlex
