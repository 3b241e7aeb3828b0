// Result<T>: a value or one failure text. Failures travel as values from the place they happen
// to the one text the interface shows; nothing is thrown across a module boundary.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace brindlex {

struct Error {
    std::string message;
};

inline Error fail(std::string message) { return Error{std::move(message)}; }

template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const& { return std::get<1>(state_); }
    Error&& error() && { return std::get<1>(std::move(state_)); }
    const std::string& message() const { return error().message; }

  private:
    std::variant<T, Error> state_;
};

// Result<void>: success or one failure text.
struct Unit {};
template <>
class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Unit) {}
    Result(Error error) : error_(std::move(error)), failed_(true) {}
    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const& { return error_; }
    Error&& error() && { return std::move(error_); }
    const std::string& message() const { return error_.message; }

  private:
    Error error_;
    bool failed_ = false;
};

}  // namespace brindlex

// TRY(expr): evaluates a Result; on failure returns its Error from the enclosing function,
// otherwise yields the value (GNU statement expression, supported by g++ and clang).
#define TRY(expr)                                                     \
    ({                                                                \
        auto _try_result = (expr);                                    \
        if (!_try_result.ok()) return std::move(_try_result).error(); \
        std::move(_try_result).value();                               \
    })

#define TRY_VOID(expr)                                                \
    do {                                                              \
        auto _try_result = (expr);                                    \
        if (!_try_result.ok()) return std::move(_try_result).error(); \
    } while (0)
