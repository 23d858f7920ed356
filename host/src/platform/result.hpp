#pragma once
// Errors as values at module boundaries: a value, or an error with the text
// for the user and a stable code that callers can tell failures apart by.
// The text is what the page sees; the code never changes it.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace vexlorin {

enum class error_code : std::uint8_t {
    failed,           // no more specific code applies
    invalid_argument, // the call's arguments are missing or malformed
    not_found,        // no such command, request, body or file
    not_allowed,      // refused by the grants or scopes
    cancelled,        // ended on purpose before it finished
    limit_reached,    // too large, or too many at once
    unavailable,      // a service or resource the work needs is not there
    unknown_command,  // the call names a command nobody offers
};

// The code's stable name ("not_allowed").
inline std::string_view error_code_name(error_code code) {
    switch (code) {
    case error_code::failed:
        return "failed";
    case error_code::invalid_argument:
        return "invalid_argument";
    case error_code::not_found:
        return "not_found";
    case error_code::not_allowed:
        return "not_allowed";
    case error_code::cancelled:
        return "cancelled";
    case error_code::limit_reached:
        return "limit_reached";
    case error_code::unavailable:
        return "unavailable";
    case error_code::unknown_command:
        return "unknown_command";
    }
    return "failed";
}

struct error {
    error_code code = error_code::failed;
    std::string message;
};

template <typename T>
class [[nodiscard]] result {
public:
    result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    result(error err) : m_state(std::in_place_index<1>, std::move(err)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(m_state); }
    const T& value() const { return std::get<0>(m_state); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    // The error; on success an empty message with the code `failed`.
    const error& failure() const { return ok() ? no_error() : std::get<1>(m_state); }
    const std::string& message() const { return failure().message; }
    error_code code() const { return failure().code; }

private:
    static const error& no_error() {
        static const error none;
        return none;
    }
    std::variant<T, error> m_state;
};

template <>
class [[nodiscard]] result<void> {
public:
    result() = default;
    result(error err) : m_error(std::move(err)), m_failed(true) {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    // The error; on success an empty message with the code `failed`.
    const error& failure() const { return m_error; }
    const std::string& message() const { return m_error.message; }
    error_code code() const { return m_error.code; }

private:
    error m_error;
    bool m_failed = false;
};

inline error fail(std::string message) { return error{error_code::failed, std::move(message)}; }
inline error fail(error_code code, std::string message) { return error{code, std::move(message)}; }

} // namespace vexlorin
