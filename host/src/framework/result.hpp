/*
 * Holds either a T or an error in one std::variant, while result<void> keeps only an optional
 * error. Callers test ok() or the bool conversion before calling value(), operator* or message():
 * std::get throws std::bad_variant_access when the other side is held.
 */
#pragma once
// Errors as values at module boundaries: a value or a message for the user.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vexlorin {

struct error {
    std::string message;
};

template <typename T>
class result {
public:
    // Both constructors are implicit, so a function returning result<T> can return a plain T or a
    // fail(...) call directly.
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
    const std::string& message() const { return std::get<1>(m_state).message; }

private:
    std::variant<T, error> m_state;
};

template <>
class result<void> {
public:
    result() = default;
    result(error err) : m_error(std::move(err)) {}

    bool ok() const { return !m_error; }
    explicit operator bool() const { return ok(); }
    const std::string& message() const { return m_error->message; }

private:
    std::optional<error> m_error;
};

// Builds the error that either result constructor accepts, as in return fail("no such file");.
inline error fail(std::string message) { return error{std::move(message)}; }

} // namespace vexlorin
