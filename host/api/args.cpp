/*
 * Turns the JSON arguments of one command call into a typed, positional list, or into a message
 * saying why the call does not fit. decodeArgs walks the specs in order, looks each key up with
 * findMember and passes the value to decodeInteger, decodeText or its own cases. The helpers
 * report failure through a shared error string, where empty means success, and describeUnexpected
 * names the offending value in that text. Strings and whole values are moved out of the call
 * object, so it should not be decoded a second time.
 */
#include "host/api/args.h"

#include "common/strfmt.h"
#include <charconv>
#include <cmath>

#include <algorithm>
#include <limits>

namespace voxtrel::host {

namespace {

    std::string debugQuoted(const std::string& s)
    {
        std::string out = "\"";
        // Read as unsigned: as a signed char, a byte from 0x80 up would be negative, pass the test
        // for c < 0x20 and break up UTF-8 text.
        for (unsigned char c : s) {
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    const char* hex = "0123456789abcdef";
                    out += "\\u{";
                    if (c >= 16)
                        out += hex[c >> 4];
                    out += hex[c & 15];
                    out += "}";
                } else
                    out += static_cast<char>(c);
            }
        }
        return out + "\"";
    }

    std::string invalidType(const Json& v, std::string_view expected)
    {
        return strfmt("invalid type: {}, expected {}", describeUnexpected(v), expected);
    }

    std::string invalidValue(const Json& v, std::string_view expected)
    {
        return strfmt("invalid value: {}, expected {}", describeUnexpected(v), expected);
    }

    // Integer decoding shared by u64, u32 and i32: integers out of range are invalid
    // values, everything else that is not an integer is an invalid type.
    template <typename T> std::optional<T> decodeInteger(const Json& v, std::string_view expected, std::string& error)
    {
        // A UInt cannot be negative, so only the upper bound needs a test: 3000000000 fits u32 but
        // is an invalid value for i32.
        if (v.type() == Json::Type::UInt) {
            if (v.toUInt() <= static_cast<uint64_t>(std::numeric_limits<T>::max()))
                return static_cast<T>(v.toUInt());
            error = invalidValue(v, expected);
            return std::nullopt;
        }
        if (v.type() == Json::Type::Int) {
            int64_t i = v.toInt();
            if constexpr (std::is_unsigned_v<T>) {
                // The sign is tested before the cast, because -1 cast to uint64_t would be
                // 18446744073709551615 and pass as a u64.
                if (i >= 0 && static_cast<uint64_t>(i) <= std::numeric_limits<T>::max())
                    return static_cast<T>(i);
            } else {
                if (i >= std::numeric_limits<T>::min() && i <= std::numeric_limits<T>::max())
                    return static_cast<T>(i);
            }
            error = invalidValue(v, expected);
            return std::nullopt;
        }
        // Doubles end here even when they are whole, so 2.0 is an invalid type and not the integer
        // 2.
        error = invalidType(v, expected);
        return std::nullopt;
    }

    std::optional<std::string> decodeText(Json& v, std::string& error)
    {
        // The non-const toString gives a reference to the stored string, so the move takes its
        // buffer; v remains a string with unspecified content.
        if (v.isString())
            return std::move(v.toString());
        error = invalidType(v, "a string");
        return std::nullopt;
    }

    Json* findMember(Json& call, std::string_view key)
    {
        // A call that is not an object is treated as one without members: required keys are then
        // reported as missing and optional ones decode as absent.
        if (!call.isObject())
            return nullptr;
        for (auto& member : call.toObject()) {
            if (member.first == key)
                return &member.second;
        }
        return nullptr;
    }

} // namespace

// Takes the shortest round-trip digits from to_chars in scientific form and places the decimal
// point by hand, so that no exponent shows however large or small the value is.
std::string formatFloatPlain(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    // The shortest scientific form of a double needs at most 24 characters, so the conversion
    // cannot run out of room and its error code needs no test.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    // sci = [-]d[.ddd]e[+-]XX
    bool negative = sci[0] == '-';
    if (negative)
        sci.erase(0, 1);
    auto ePos = sci.find('e');
    // For 1.5e-07 this yields -7 and leaves the digits 15; stoi accepts the leading plus or minus
    // sign.
    int exponent = std::stoi(sci.substr(ePos + 1));
    std::string digits = sci.substr(0, ePos);
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    // value = 0.digits * 10^(exponent + 1)
    int pointPos = exponent + 1;
    std::string out;
    if (pointPos <= 0) {
        // 0.05 arrives as 5e-02: the digits are 5 and pointPos is -1, so one zero goes between the
        // point and the digits.
        out = "0." + std::string(static_cast<size_t>(-pointPos), '0') + digits;
    } else if (static_cast<size_t>(pointPos) >= digits.size()) {
        // 1e20 has the digits 1 and pointPos 21, so 20 zeros follow. Zero has the digits 0 and
        // pointPos 1 and becomes 0.0.
        out = digits + std::string(pointPos - digits.size(), '0') + ".0";
    } else {
        // 1234.5 arrives as 1.2345e+03, so pointPos 4 cuts 12345 into 1234 and 5.
        out = digits.substr(0, pointPos) + "." + digits.substr(pointPos);
    }
    return negative ? "-" + out : out;
}

std::string describeUnexpected(const Json& v)
{
    switch (v.type()) {
    case Json::Type::Null:
        return "null";
    case Json::Type::Bool:
        return strfmt("boolean `{}`", v.toBool() ? "true" : "false");
    case Json::Type::Int:
        return strfmt("integer `{}`", v.toInt());
    case Json::Type::UInt:
        return strfmt("integer `{}`", v.toUInt());
    case Json::Type::Double:
        return strfmt("floating point `{}`", formatFloatPlain(v.toDouble()));
    case Json::Type::String:
        return "string " + debugQuoted(v.toString());
    // Containers are named without their content, which keeps the message short however large the
    // argument is.
    case Json::Type::Array:
        return "sequence";
    case Json::Type::Object:
        return "map";
    }
    return "value";
}

// Each pass of the loop either appends exactly one value or returns an error, so position i of the
// result belongs to specs[i], the index the getters of Args take. After a failure, members that
// were already moved out of call stay moved out.
DecodeResult decodeArgs(std::string_view command, const std::vector<ArgSpec>& specs, Json& call)
{
    std::vector<ArgValue> values;
    values.reserve(specs.size());
    for (const auto& spec : specs) {
        std::string error;
        Json* v = findMember(call, spec.key);
        bool optional = spec.type == ArgType::OptionalBool || spec.type == ArgType::OptionalText;
        // Has to come before the switch, where the cases for required types dereference v without
        // a further check.
        if (!v && !optional) {
            return { std::nullopt,
                strfmt("invalid args `{}` for command `{}`: command {} missing required key {}", spec.key, command,
                    command, spec.key) };
        }
        switch (spec.type) {
        case ArgType::Text:
            if (auto s = decodeText(*v, error))
                values.emplace_back(std::move(*s));
            break;
        case ArgType::U64:
            if (auto n = decodeInteger<uint64_t>(*v, "u64", error))
                values.emplace_back(*n);
            break;
        case ArgType::U32:
            if (auto n = decodeInteger<uint32_t>(*v, "u32", error))
                values.emplace_back(*n);
            break;
        case ArgType::I32:
            if (auto n = decodeInteger<int32_t>(*v, "i32", error))
                values.emplace_back(*n);
            break;
        case ArgType::TextList: {
            if (!v->isArray()) {
                error = invalidType(*v, "a sequence");
                break;
            }
            std::vector<std::string> list;
            list.reserve(v->toArray().size());
            for (auto& element : v->toArray()) {
                auto s = decodeText(element, error);
                if (!s)
                    break;
                list.push_back(std::move(*s));
            }
            // The break above leaves only the loop, so a bad element is recognised by its error
            // text and the partial list is dropped.
            if (error.empty())
                values.emplace_back(std::move(list));
            break;
        }
        // Accepts an explicit null like any other JSON; only a missing key is refused, by the test
        // before the switch.
        case ArgType::Value:
            values.emplace_back(std::move(*v));
            break;
        case ArgType::OptionalBool:
            // A missing key and an explicit null both give an empty optional. The optional type is
            // spelled out because a bare bool would select a different alternative of the variant,
            // and Args::optionalBool would throw.
            if (!v || v->isNull())
                values.emplace_back(std::optional<bool>());
            else if (v->isBool())
                values.emplace_back(std::optional<bool>(v->toBool()));
            else
                error = invalidType(*v, "a boolean");
            break;
        case ArgType::OptionalText:
            if (!v || v->isNull()) {
                values.emplace_back(std::optional<std::string>());
            } else if (auto s = decodeText(*v, error)) {
                // A bare string would be stored as the plain std::string alternative, which
                // Args::optionalText cannot read.
                values.emplace_back(std::optional<std::string>(std::move(*s)));
            }
            break;
        }
        if (!error.empty())
            return { std::nullopt, strfmt("invalid args `{}` for command `{}`: {}", spec.key, command, error) };
    }
    return { Args(std::move(values)), {} };
}

} // namespace voxtrel::host
