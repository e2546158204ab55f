#pragma once

// The core's error and result types. No exception crosses the core's boundary: every
// operation that can fail returns a Result carrying either its value or one Error.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace voxtrel::core {

/// A failure with the text shown to the user and, for parser errors, where it happened.
/// `line` and `column` are 1-based (column in UTF-16 code units); both are 0 when the
/// error has no position. `offset` is the byte offset into the text that was parsed.
struct Error {
    std::string message;
    uint64_t line = 0;
    uint64_t column = 0;
    uint64_t offset = 0;
};

/// Either a value or an Error. Cheap to move; not thread-safe (a plain value type).
template <typename T> class Result {
public:
    Result(T value)
        : m_data(std::in_place_index<0>, std::move(value))
    {
    }
    Result(Error error)
        : m_data(std::in_place_index<1>, std::move(error))
    {
    }

    bool ok() const { return m_data.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(m_data); }
    const T& value() const& { return std::get<0>(m_data); }
    T&& value() && { return std::get<0>(std::move(m_data)); }
    const Error& error() const { return std::get<1>(m_data); }

private:
    std::variant<T, Error> m_data;
};

/// Result of an operation without a value.
struct Ok { };
using Status = Result<Ok>;

} // namespace voxtrel::core
