#pragma once

// Decoding of command arguments from the call's JSON object, with the descriptions a
// JSON deserialiser gives ("invalid type: floating point `1.5`, expected u64").

#include "host/api/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace voxtrel::host {

enum class ArgType { Text, U64, U32, I32, TextList, Value, OptionalBool, OptionalText };

struct ArgSpec {
    std::string_view key;
    ArgType type;
};

using ArgValue = std::variant<std::string, uint64_t, uint32_t, int32_t, std::vector<std::string>, Json,
    std::optional<bool>, std::optional<std::string>>;

// The decoded arguments of one call, in the order the command declares them.
class Args {
public:
    explicit Args(std::vector<ArgValue> values)
        : m_values(std::move(values))
    {
    }

    const std::string& text(size_t i) const { return std::get<std::string>(m_values.at(i)); }
    uint64_t u64(size_t i) const { return std::get<uint64_t>(m_values.at(i)); }
    uint32_t u32(size_t i) const { return std::get<uint32_t>(m_values.at(i)); }
    int32_t i32(size_t i) const { return std::get<int32_t>(m_values.at(i)); }
    const std::vector<std::string>& textList(size_t i) const
    {
        return std::get<std::vector<std::string>>(m_values.at(i));
    }
    const Json& value(size_t i) const { return std::get<Json>(m_values.at(i)); }
    std::optional<bool> optionalBool(size_t i) const { return std::get<std::optional<bool>>(m_values.at(i)); }
    const std::optional<std::string>& optionalText(size_t i) const
    {
        return std::get<std::optional<std::string>>(m_values.at(i));
    }

private:
    std::vector<ArgValue> m_values;
};

struct DecodeResult {
    std::optional<Args> args;
    std::string error; // the complete "invalid args ..." message when args is empty
};

// Decodes `specs` from `call` in order; the first failure ends the decoding. Strings and
// values are moved out of `call`.
DecodeResult decodeArgs(std::string_view command, const std::vector<ArgSpec>& specs, Json& call);

// How a JSON deserialiser names an unexpected value: "integer `-1`", "floating point `1.5`",
// "string \"x\"", "boolean `true`", "null", "sequence", "map".
std::string describeUnexpected(const Json& value);

// A binary64 value in plain decimal notation, always with a decimal point ("1.5", "2.0",
// "100000000000000000000.0").
std::string formatFloatPlain(double value);

} // namespace voxtrel::host
