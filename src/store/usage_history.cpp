// Strict streaming reader of thread files: nlohmann's DOM parser would accept duplicate keys
// and keep every turn's items in memory, so the file goes through a SAX handler instead.
#include "store/usage_history.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <iterator>

#include "store/storage.h"

namespace brindlex::store {
namespace {

// Turns stored thread files into usage samples and those into JSON. usage_history opens the file
// of each valid id, read_samples streams it through BufferedInput into nlohmann's parser, and the
// parser calls TurnReader back for keys, values and brackets. TurnReader tracks its place in
// depth_, holds the current member in field_ and fills one turn_ at a time, with kFields deciding
// which members matter and what type each takes. A callback that returns false ends the parse, so
// one bad turn loses its whole file; usage_history then leaves that id out and goes on.
enum class Kind { Text, Count, Number, Flag, Any };

struct FieldSpec {
    const char* key;
    Kind kind;
    bool required;
};

// The Sample keys, in declared order; index = bit in a turn's "seen" mask.
constexpr FieldSpec kFields[] = {
    {"folder", Kind::Text, false},    {"provider", Kind::Text, true},
    {"model", Kind::Text, true},      {"resolvedModel", Kind::Text, false},
    {"startedAt", Kind::Count, true}, {"endedAt", Kind::Count, false},
    {"costUsd", Kind::Number, false}, {"sessionCostUsd", Kind::Number, false},
    {"sessionId", Kind::Text, false}, {"tokens", Kind::Count, false},
    {"usage", Kind::Any, false},      {"inherited", Kind::Flag, false},
    {"shell", Kind::Flag, false},
};
constexpr int kFieldCount = static_cast<int>(std::size(kFields));
// Must match kFields row for row, because a Field value serves both as index into that table and
// as bit number in seen_: startedAt is row 4, so StartedAt is 4 and its bit is 1u << 4 = 16.
enum Field {
    Folder,
    Provider,
    Model,
    ResolvedModel,
    StartedAt,
    EndedAt,
    CostUsd,
    SessionCostUsd,
    SessionId,
    Tokens,
    Usage,
    Inherited,
    Shell
};

// Gives -1 for an unknown key; that must be tested before the result is used as an index or a
// shift count.
int field_index(const std::string& key) {
    for (int i = 0; i < kFieldCount; ++i)
        if (key == kFields[i].key) return i;
    return -1;
}

// A scalar as the SAX parser reports it.
struct Scalar {
    nlohmann::json value;
    // Only number_unsigned sets it, which lets assign tell 5 from -5 and 5.0: those two arrive
    // through the other number callbacks.
    bool plain_unsigned = false;  // a non-negative integer literal without fraction or exponent
};

// Reads a file descriptor through one 8 KiB buffer as an input iterator for the parser; a read
// error ends the input early, which the parser reports as a syntax error.
class BufferedInput {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    // Position and buffer live here and not in the iterator, because iterators get copied: all
    // copies share one Source, which must outlive them.
    struct Source {
        int fd;
        char buffer[8192];
        std::size_t size = 0, pos = 0;
        bool ended = false;
        void fill() {
            // Keeps the rule that pos < size unless the input has ended, so dereferencing needs no
            // check of its own. It reads only once the buffer is used up, and an interrupted read
            // is tried again.
            while (pos == size && !ended) {
                ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    ended = true;
                    break;
                }
                size = static_cast<std::size_t>(n);
                pos = 0;
            }
        }
    };

    BufferedInput() = default;
    // Fills at once, so that the first dereference already has a byte and an empty file equals the
    // end marker from the start.
    explicit BufferedInput(Source* source) : source_(source) { source_->fill(); }
    reference operator*() const { return source_->buffer[source_->pos]; }
    BufferedInput& operator++() {
        ++source_->pos;
        source_->fill();
        return *this;
    }
    BufferedInput operator++(int) {
        auto old = *this;
        ++*this;
        return old;
    }
    // Compares only whether both sides are at the end, which is enough for a loop that runs up to
    // the default-constructed end marker.
    bool operator==(const BufferedInput& other) const { return at_end() == other.at_end(); }
    bool operator!=(const BufferedInput& other) const { return !(*this == other); }

  private:
    bool at_end() const { return !source_ || (source_->ended && source_->pos == source_->size); }
    Source* source_ = nullptr;
};

class TurnReader : public nlohmann::json_sax<nlohmann::json> {
  public:
    std::vector<Sample> samples;
    std::string problem;

    bool null() override { return scalar({nullptr}); }
    bool boolean(bool v) override { return scalar({v}); }
    bool number_integer(number_integer_t v) override { return scalar({v}); }
    bool number_unsigned(number_unsigned_t v) override { return scalar({v, true}); }
    bool number_float(number_float_t v, const string_t&) override { return scalar({v}); }
    bool string(string_t& v) override { return scalar({std::move(v)}); }
    // JSON text has no binary values; the override is here because the base class declares the
    // callback pure virtual.
    bool binary(binary_t&) override { return refuse("binary value"); }

    bool start_object(std::size_t) override {
        if (depth_ == 0) return refuse("the file is not an array");
        if (depth_ == 1) {
            // finish_turn moved the previous turn out, so both the sample and its mask start
            // afresh; otherwise a second turn's keys would count as duplicates.
            turn_ = Sample{};
            seen_ = 0;
            depth_ = 2;
            return true;
        }
        return open_nested(nlohmann::json::object());
    }
    bool start_array(std::size_t) override {
        if (depth_ == 0) {
            depth_ = 1;
            return true;
        }
        if (depth_ == 1) return refuse("a turn is not an object");
        return open_nested(nlohmann::json::array());
    }
    bool key(string_t& k) override {
        if (depth_ == 2) {
            field_ = field_index(k);
            if (field_ < 0) return true;  // not a usage field: passed over
            // The test for a negative field_ has to come first, since shifting by -1 is undefined.
            if (seen_ & (1u << field_)) return refuse("duplicate key " + k);
            seen_ |= 1u << field_;
            return true;
        }
        // Keys below the turn level never touch field_, so a "model" inside the usage object is
        // not taken for the turn's own model.
        pending_key_ = std::move(k);
        return true;
    }
    bool end_object() override {
        if (depth_ == 2) {
            depth_ = 1;
            return finish_turn();
        }
        return close_nested();
    }
    bool end_array() override {
        if (depth_ == 1) {
            depth_ = 0;
            return true;
        }
        return close_nested();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        return refuse(e.what());
    }

  private:
    bool refuse(std::string why) {
        // The first reason is kept; returning false is what stops the parser.
        if (problem.empty()) problem = std::move(why);
        return false;
    }

    bool capturing() const { return !stack_.empty(); }

    // A container as a member's value: the usage object is kept, other keys' are passed over.
    bool open_nested(nlohmann::json container) {
        // Only at depth 2 is the container a turn's own member. For "usage": {"a": [1]} the object
        // goes to captured_ at depth 3, the array is added under "a" and becomes the top of stack_
        // at depth 4, and 1 is appended to it. Under an unknown key stack_ stays empty and only
        // depth_ moves, so nothing is stored.
        if (depth_ == 2) {
            if (field_ >= 0 && kFields[field_].kind != Kind::Any)
                return refuse(std::string("wrong type for ") + kFields[field_].key);
            if (field_ == Usage) {
                captured_ = std::move(container);
                stack_.push_back(&captured_);
            }
        } else if (capturing()) {
            stack_.push_back(add_to_capture(std::move(container)));
        }
        ++depth_;
        return true;
    }

    bool close_nested() {
        --depth_;
        if (capturing()) {
            stack_.pop_back();
            // The outermost container has just closed, so the captured value is complete and
            // stack_ is empty again for the next turn.
            if (!capturing()) turn_.usage = std::move(captured_);
        }
        return true;
    }

    nlohmann::json* add_to_capture(nlohmann::json value) {
        nlohmann::json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            // The pointer stays valid while this child is open: new values go to the innermost
            // container, so the parent cannot grow and move its elements until the child has been
            // popped.
            return &parent.back();
        }
        // Inside a passed-through value the last of two equal keys wins.
        nlohmann::json& slot = parent[pending_key_];
        slot = std::move(value);
        return &slot;
    }

    bool scalar(Scalar s) {
        if (depth_ == 0) return refuse("the file is not an array");
        if (depth_ == 1) return refuse("a turn is not an object");
        // Inside a nested value only captured parts are kept, and without type checks; the rules
        // of kFields apply to a turn's direct members alone.
        if (depth_ > 2) {
            if (capturing()) add_to_capture(std::move(s.value));
            return true;
        }
        if (field_ < 0) return true;
        return assign(field_, std::move(s));
    }

    bool assign(int field, Scalar s) {
        const FieldSpec& spec = kFields[field];
        nlohmann::json& v = s.value;
        // A null optional member reads like an absent one and leaves the default in place. Its bit
        // is already set, though, so the same key a second time is still refused.
        if (v.is_null()) return spec.required ? refuse(std::string("null ") + spec.key) : true;
        switch (spec.kind) {
            case Kind::Text: {
                if (!v.is_string()) break;
                auto text = v.get<std::string>();
                switch (field) {
                    case Folder:
                        turn_.folder = std::move(text);
                        break;
                    case Provider:
                        turn_.provider = std::move(text);
                        break;
                    case Model:
                        turn_.model = std::move(text);
                        break;
                    case ResolvedModel:
                        turn_.resolved_model = std::move(text);
                        break;
                    // SessionId is the one Text field left here. A new Text field needs its own
                    // case, or its value would land in session_id; Count, Number and Flag below
                    // end in a similar catch-all.
                    default:
                        turn_.session_id = std::move(text);
                        break;
                }
                return true;
            }
            case Kind::Count: {
                // A count must be written as a plain whole number: 1200 passes, while -1, 1200.0
                // and 1.2e3 are a wrong type.
                if (!s.plain_unsigned) break;
                auto n = v.get<std::uint64_t>();
                if (field == StartedAt)
                    turn_.started_at = n;
                else if (field == EndedAt)
                    turn_.ended_at = n;
                else
                    turn_.tokens = n;
                return true;
            }
            case Kind::Number: {
                // Any number form will do for a cost, so 3 is stored as 3.0.
                if (!v.is_number()) break;
                (field == CostUsd ? turn_.cost_usd : turn_.session_cost_usd) = v.get<double>();
                return true;
            }
            case Kind::Flag: {
                if (!v.is_boolean()) break;
                (field == Inherited ? turn_.inherited : turn_.shell) = v.get<bool>();
                return true;
            }
            case Kind::Any:
                // Reached only by a scalar usage, such as a string or a number, which is kept as
                // it is; objects and arrays come through open_nested instead.
                turn_.usage = std::move(v);
                return true;
        }
        return refuse(std::string("wrong type for ") + spec.key);
    }

    bool finish_turn() {
        // Checks presence only, as assign has already refused a null or wrongly typed value. A
        // turn with provider and model but no startedAt ends as "missing startedAt".
        for (int i = 0; i < kFieldCount; ++i)
            if (kFields[i].required && !(seen_ & (1u << i))) return refuse(std::string("missing ") + kFields[i].key);
        samples.push_back(std::move(turn_));
        return true;
    }

    int depth_ = 0;  // 1 inside the file's array, 2 inside a turn, more inside a member's value
    Sample turn_;
    unsigned seen_ = 0;
    int field_ = -1;
    std::string pending_key_;
    nlohmann::json captured_;
    // The open containers of the value being captured, outermost first; they point into captured_,
    // and an empty stack means nothing is being captured.
    std::vector<nlohmann::json*> stack_;
};

template <typename T>
nlohmann::ordered_json or_null(const std::optional<T>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

// JSON has no notation for infinity or NaN, so such a cost becomes null.
nlohmann::ordered_json finite_or_null(const std::optional<double>& v) {
    return v && std::isfinite(*v) ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

}  // namespace

// Writes every key each time, with null for an absent optional, so a reader sees the same 13 keys
// in the same order for every sample.
nlohmann::ordered_json sample_json(const Sample& s) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["folder"] = or_null(s.folder);
    out["provider"] = s.provider;
    out["model"] = s.model;
    out["resolvedModel"] = or_null(s.resolved_model);
    out["startedAt"] = s.started_at;
    out["endedAt"] = or_null(s.ended_at);
    out["costUsd"] = finite_or_null(s.cost_usd);
    out["sessionCostUsd"] = finite_or_null(s.session_cost_usd);
    out["sessionId"] = or_null(s.session_id);
    out["tokens"] = or_null(s.tokens);
    // nlohmann::json keeps object keys sorted, so the members of usage come out in alphabetical
    // order and not in the order of the file.
    out["usage"] = nlohmann::ordered_json(s.usage);
    out["inherited"] = or_null(s.inherited);
    out["shell"] = or_null(s.shell);
    return out;
}

Result<std::vector<Sample>> read_samples(int fd) {
    BufferedInput::Source source{fd, {}};
    TurnReader reader;
    // The default-constructed iterator is the end marker. Strict mode also fails the file when
    // anything but white space follows the closing bracket.
    bool ok = nlohmann::json::sax_parse(BufferedInput(&source), BufferedInput(), &reader,
                                        nlohmann::json::input_format_t::json, /*strict=*/true);
    if (!ok) return fail(reader.problem.empty() ? "unreadable thread file" : reader.problem);
    return std::move(reader.samples);
}

Result<nlohmann::ordered_json> usage_history(const std::vector<std::string>& ids) {
    std::string folder = TRY(app_storage_folder());
    std::string threads = folder + "/threads";
    if (is_symlink(threads)) return fail("The thread storage folder is a symbolic link");

    nlohmann::ordered_json result = nlohmann::ordered_json::object();
    for (const auto& id : ids) {
        // The id names a file: anything but the plain id shape never reaches the disk.
        if (!is_valid_thread_id(id)) continue;
        auto opened = open_regular_file_nofollow_if_present(threads + "/" + id + ".json");
        // Two levels: the outer test is a failed open, the inner one a file that does not exist.
        // Either way the id is missing from the result, whereas a file whose turns are all
        // filtered out below gives an empty list.
        if (!opened || !*opened) continue;
        auto samples = read_samples((*opened)->get());
        if (!samples) continue;
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const auto& s : *samples)
            if (!s.inherited.value_or(false) && !s.shell.value_or(false)) list.push_back(sample_json(s));
        result[id] = std::move(list);
    }
    return result;
}

}  // namespace brindlex::store
