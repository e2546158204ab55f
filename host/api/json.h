#pragma once

// The host's JSON value: what command arguments arrive as and what JSON replies are
// built from. Objects keep their members in text order; integers that fit in 64 bits
// (signed or unsigned) are held exactly, every other number as binary64.
//
// The reader (parseJson) is an RFC 8259 reader with a nesting limit of 127 whose
// failures read "{kind} at line {line} column {column}". Neither the reader, the
// writer nor the destructor recurses on the C++ stack over nesting depth.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace voxtrel::host {

class Json;
using JsonArray = std::vector<Json>;
using JsonMember = std::pair<std::string, Json>;
// Members in text order; a repeated name keeps the first position and the last value.
using JsonObject = std::vector<JsonMember>;

class Json {
public:
    enum class Type { Null, Bool, Int, UInt, Double, String, Array, Object };

    Json() = default;
    Json(std::nullptr_t) { }
    Json(bool b)
        : m_v(b)
    {
    }
    Json(int i)
        : m_v(static_cast<int64_t>(i))
    {
    }
    Json(int64_t i)
        : m_v(i)
    {
    }
    Json(uint64_t u)
        : m_v(u)
    {
    }
    Json(double d)
        : m_v(d)
    {
    }
    Json(const char* s)
        : m_v(std::string(s))
    {
    }
    Json(std::string s)
        : m_v(std::move(s))
    {
    }
    Json(std::string_view s)
        : m_v(std::string(s))
    {
    }
    Json(JsonArray a)
        : m_v(std::make_unique<JsonArray>(std::move(a)))
    {
    }
    Json(JsonObject o)
        : m_v(std::make_unique<JsonObject>(std::move(o)))
    {
    }

    Json(const Json& other);
    Json& operator=(const Json& other);
    // A moved-from value is null.
    Json(Json&& other) noexcept
        : m_v(std::move(other.m_v))
    {
        other.m_v = std::monostate {};
    }
    Json& operator=(Json&& other) noexcept
    {
        if (this != &other) {
            Json old(std::move(*this));
            m_v = std::move(other.m_v);
            other.m_v = std::monostate {};
        }
        return *this;
    }
    // Iterative, so that deeply nested values cannot exhaust the stack.
    ~Json();

    Type type() const;
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isString() const { return type() == Type::String; }
    bool isArray() const { return type() == Type::Array; }
    bool isObject() const { return type() == Type::Object; }
    bool isNumber() const
    {
        auto t = type();
        return t == Type::Int || t == Type::UInt || t == Type::Double;
    }

    bool toBool() const { return std::get<bool>(m_v); }
    int64_t toInt() const { return std::get<int64_t>(m_v); }
    uint64_t toUInt() const { return std::get<uint64_t>(m_v); }
    double toDouble() const;
    const std::string& toString() const { return std::get<std::string>(m_v); }
    std::string& toString() { return std::get<std::string>(m_v); }
    const JsonArray& toArray() const { return *std::get<std::unique_ptr<JsonArray>>(m_v); }
    JsonArray& toArray() { return *std::get<std::unique_ptr<JsonArray>>(m_v); }
    const JsonObject& toObject() const { return *std::get<std::unique_ptr<JsonObject>>(m_v); }
    JsonObject& toObject() { return *std::get<std::unique_ptr<JsonObject>>(m_v); }

    // Member lookup by name: nullptr when absent or when this is not an object. O(members).
    const Json* find(std::string_view key) const;

    bool operator==(const Json& other) const;

private:
    std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string, std::unique_ptr<JsonArray>,
        std::unique_ptr<JsonObject>>
        m_v;
};

struct JsonParseResult {
    std::optional<Json> value;
    std::string error; // "{kind} at line {line} column {column}" when value is empty
};

// Parses exactly one JSON value (RFC 8259, no BOM, nesting limit 127).
JsonParseResult parseJson(std::string_view text);

// Compact serialisation: no white space, shortest round-trip numbers, strings escaped
// with \" \\ \b \f \n \r \t and \u00XX for the other control characters.
std::string toJsonText(const Json& value);

} // namespace voxtrel::host
