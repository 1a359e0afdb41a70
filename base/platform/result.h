#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace crivana {

/// Where an error's code comes from. Each area numbers its codes from its own base (a code enum
/// declares `errorArea(E)` beside it), so no code of one area equals another's, also as a number.
enum class ErrorArea { none, channel, signaling, session, recording };

constexpr int areaBase(ErrorArea area) {
    return int(area) * 100;
}

/// An error of the system's own making: `message` is the text shown, for people; `code` in its
/// `area` is what callers decide by (0: none given).
struct Error {
    std::string message;
    int code = 0;
    ErrorArea area = ErrorArea::none;
    bool operator==(const Error&) const = default;

    /// The error of `code` (an enum with `errorArea`) and its text.
    template <class E>
    static Error of(E code, std::string message) {
        return Error{std::move(message), int(code), errorArea(code)};
    }
    template <class E>
    bool is(E value) const {
        return area == errorArea(value) && code == int(value);
    }
};

/// A value or an error.
template <class T>
class Result {
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Error error) : m_value(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(m_value); }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<T>(m_value); }
    const T& value() const { return std::get<T>(m_value); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const Error& error() const { return std::get<Error>(m_value); }

private:
    std::variant<T, Error> m_value;
};

template <>
class Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)) {}

    bool ok() const { return !m_error; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return *m_error; }

private:
    std::optional<Error> m_error;
};

}  // namespace crivana
