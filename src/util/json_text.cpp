// One pass per value: compact JSON text straight into the output, or into the content of a JSON
// string (a quotation mark of the value becomes \" there, an escaped one \\\"), instead of
// writing the text and then escaping it again.
#include "util/json_text.h"

#include <array>
#include <charconv>
#include <cstdint>

#include "util/utf8.h"

namespace brindlex {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Per byte: 0 copy as is, 1 escape, 2 part of a multi-byte character (the text is then checked).
constexpr auto kByteClass = [] {
    std::array<std::uint8_t, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = 1;
    table['"'] = table['\\'] = 1;
    for (int c = 0x80; c < 0x100; ++c) table[c] = 2;
    return table;
}();

// Writes JSON text into `out`; with Nested, as the content of a JSON string (escaped once more).
template <bool Nested>
class Writer {
  public:
    explicit Writer(std::string& out) : out_(out) {}

    void structural(char c) {
        if (Nested && c == '"')
            out_ += "\\\"";
        else
            out_ += c;
    }

    // A string literal of the text, quotes included.
    void string(std::string_view text) {
        structural('"');
        std::size_t start = out_.size();
        if (!escaped(text) && !is_valid_utf8(text)) {
            out_.resize(start);
            escaped(utf8_lossy(text));
        }
        structural('"');
    }

    void raw(std::string_view text) { out_.append(text); }  // digits and literals: nothing to escape

    void value(const nlohmann::json& value) {
        using Type = nlohmann::json::value_t;
        switch (value.type()) {
            case Type::object: {
                structural('{');
                bool first = true;
                for (auto it = value.begin(); it != value.end(); ++it) {
                    if (!first) structural(',');
                    first = false;
                    string(it.key());
                    structural(':');
                    this->value(it.value());
                }
                structural('}');
                return;
            }
            case Type::array: {
                structural('[');
                bool first = true;
                for (const auto& element : value) {
                    if (!first) structural(',');
                    first = false;
                    this->value(element);
                }
                structural(']');
                return;
            }
            case Type::string:
                string(value.get_ref<const std::string&>());
                return;
            case Type::boolean:
                raw(value.get<bool>() ? "true" : "false");
                return;
            case Type::number_integer:
                integer(value.get<std::int64_t>());
                return;
            case Type::number_unsigned:
                integer(value.get<std::uint64_t>());
                return;
            case Type::number_float:
                raw(value.dump());
                return;  // nlohmann's shortest round-trip form
            case Type::binary: {
                // Never produced by parsing text; written the way nlohmann writes it.
                Writer<Nested>(out_).text_escaped(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
                return;
            }
            case Type::null:
            case Type::discarded:
                raw("null");
                return;
        }
    }

  private:
    template <typename Integer>
    void integer(Integer number) {
        char buffer[24];
        auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
        out_.append(buffer, end);
    }

    // Already JSON text: only the nesting escape applies.
    void text_escaped(std::string_view text) {
        for (char c : text) {
            if (Nested && (c == '"' || c == '\\')) out_ += '\\';
            out_ += c;
        }
    }

    // The text's characters escaped for a JSON string; false when it holds bytes above 0x7F
    // (the caller then makes sure they are UTF-8).
    bool escaped(std::string_view text) {
        const char* p = text.data();
        const char* end = p + text.size();
        const char* run = p;
        bool high = false;
        for (; p < end; ++p) {
            std::uint8_t kind = kByteClass[static_cast<unsigned char>(*p)];
            if (kind == 0) continue;
            if (kind == 2) {
                high = true;
                continue;
            }
            out_.append(run, static_cast<std::size_t>(p - run));
            run = p + 1;
            escape(static_cast<unsigned char>(*p));
        }
        out_.append(run, static_cast<std::size_t>(end - run));
        return !high;
    }

    void escape(unsigned char c) {
        // The escape sequence in the message's text, then (nested) its backslash escaped again.
        const char* slash = Nested ? "\\\\" : "\\";
        out_ += slash;
        switch (c) {
            case '"':
                out_ += Nested ? "\\\"" : "\"";
                return;
            case '\\':
                out_ += slash;
                return;
            case '\b':
                out_ += 'b';
                return;
            case '\f':
                out_ += 'f';
                return;
            case '\n':
                out_ += 'n';
                return;
            case '\r':
                out_ += 'r';
                return;
            case '\t':
                out_ += 't';
                return;
            default: {
                char hex[5] = {'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
                out_.append(hex, sizeof hex);
            }
        }
    }

    std::string& out_;
};

}  // namespace

void append_json_string(std::string& out, std::string_view text) { Writer<false>(out).string(text); }

void append_compact_json(std::string& out, const nlohmann::json& value) { Writer<false>(out).value(value); }

std::string compact_json(const nlohmann::json& value) {
    std::string out;
    append_compact_json(out, value);
    return out;
}

void append_compact_json_as_string_content(std::string& out, const nlohmann::json& value) {
    Writer<true>(out).value(value);
}

}  // namespace brindlex
