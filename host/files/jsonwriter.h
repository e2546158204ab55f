#pragma once

// The host's JSON writer: one set of rules for the compact text (what `toJsonText`, the
// compact parse and the compact layout of the pretty writer produce) and for the indented
// layout. Strings escape only the quotation mark, the backslash and the control characters
// below U+0020; integers are written in decimal; other numbers in the shortest decimal
// form that reads back as the same binary64 value.
//
// The writer is a template over its output ("sink"), which needs
//   void append(const char* data, size_t size);
// so the same code fills a std::string, a QByteArray or a buffered file.

#include "host/api/json.h"

#include "common/numbertext.h"
#include "common/utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace voxtrel::host::files {

// How doubles are written (writeShortest, into kMaxNumberText bytes): the shortest
// round-trip digits, in plain notation from 1e-5 to below 1e16; integral values keep a
// ".0" ("1.0", "-0.0"), exponents have no '+' ("1e-7", "1.5e300"), non-finite values (never
// produced by the reader) are written as null.
inline constexpr NumberLayout kDoubleLayout { -5, 15, true, false };

// Decimal forms of the exact integers, into a buffer of at least 24 bytes.
size_t formatUInt(uint64_t value, char* out);
size_t formatInt(int64_t value, char* out);

// Whether byte `c` must be escaped inside a JSON string.
inline bool needsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// The escape sequence for a byte for which needsEscape() holds, into `out` (>= 6 bytes);
// returns its length.
size_t escapeByte(unsigned char c, char* out);

// Appends `text` as a JSON string, quotes included. O(size), no allocation beyond the sink.
template <class Sink> void writeJsonString(Sink& sink, std::string_view text)
{
    sink.append("\"", 1);
    const char* p = text.data();
    const char* end = p + text.size();
    const char* run = p;
    while (p < end) {
        // Eight bytes at a time: most strings hold nothing to escape.
        while (end - p >= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            constexpr uint64_t ones = 0x0101010101010101ull;
            constexpr uint64_t highs = 0x8080808080808080ull;
            uint64_t quote = w ^ (ones * '"');
            uint64_t slash = w ^ (ones * '\\');
            uint64_t hit = ((w - ones * 0x20) & ~w) | ((quote - ones) & ~quote) | ((slash - ones) & ~slash);
            if (hit & highs)
                break;
            p += 8;
        }
        if (p == end)
            break;
        unsigned char c = static_cast<unsigned char>(*p);
        if (needsEscape(c)) {
            sink.append(run, static_cast<size_t>(p - run));
            char esc[6];
            sink.append(esc, escapeByte(c, esc));
            run = p + 1;
        }
        ++p;
    }
    sink.append(run, static_cast<size_t>(end - run));
    sink.append("\"", 1);
}

template <class Sink> void writeJsonScalar(Sink& sink, const Json& value)
{
    char buf[kMaxNumberText];
    switch (value.type()) {
    case Json::Type::Null:
        sink.append("null", 4);
        break;
    case Json::Type::Bool:
        if (value.toBool())
            sink.append("true", 4);
        else
            sink.append("false", 5);
        break;
    case Json::Type::Int:
        sink.append(buf, formatInt(value.toInt(), buf));
        break;
    case Json::Type::UInt:
        sink.append(buf, formatUInt(value.toUInt(), buf));
        break;
    case Json::Type::Double:
        sink.append(buf, static_cast<size_t>(writeShortest(buf, value.toDouble(), kDoubleLayout) - buf));
        break;
    case Json::Type::String:
        writeJsonString(sink, value.toString());
        break;
    case Json::Type::Array:
    case Json::Type::Object:
        break;
    }
}

// Writes `value` compactly (indent == nullptr) or in the indented layout with `*indent`
// as the unit per level: "[]"/"{}" for empty containers, otherwise one element or member
// per line, members as `"name": value`, no line break after the top value. Line breaks
// are single LF bytes; a CR LF layout puts a CrlfWriter in front of the sink.
// Iterative with an explicit stack: O(size of the output), any nesting depth.
template <class Sink> void writeJson(Sink& sink, const Json& value, const std::string* indent = nullptr)
{
    struct Frame {
        const Json* container;
        size_t next;
    };
    std::vector<Frame> stack;
    auto newline = [&](size_t depth) {
        sink.append("\n", 1);
        for (size_t i = 0; i < depth; ++i)
            sink.append(indent->data(), indent->size());
    };
    // Writes a scalar, or opens a container and returns it for the caller to push.
    auto begin = [&](const Json& v) -> bool {
        if (!v.isArray() && !v.isObject()) {
            writeJsonScalar(sink, v);
            return false;
        }
        const bool empty = v.isArray() ? v.toArray().empty() : v.toObject().empty();
        const char* brackets = v.isArray() ? "[]" : "{}";
        sink.append(brackets, empty ? 2 : 1);
        return !empty;
    };

    if (begin(value))
        stack.push_back({ &value, 0 });
    while (!stack.empty()) {
        Frame& top = stack.back();
        const bool isArray = top.container->isArray();
        const size_t count = isArray ? top.container->toArray().size() : top.container->toObject().size();
        if (top.next == count) {
            stack.pop_back();
            if (indent)
                newline(stack.size());
            sink.append(isArray ? "]" : "}", 1);
            continue;
        }
        if (top.next > 0)
            sink.append(",", 1);
        if (indent)
            newline(stack.size());
        const Json* child;
        if (isArray) {
            child = &top.container->toArray()[top.next];
        } else {
            const JsonMember& member = top.container->toObject()[top.next];
            writeJsonString(sink, member.first);
            if (indent)
                sink.append(": ", 2);
            else
                sink.append(":", 1);
            child = &member.second;
        }
        ++top.next;
        // `top` may dangle after this push.
        if (begin(*child))
            stack.push_back({ child, 0 });
    }
}

// The simplest sink: appends to a std::string.
struct StringSink {
    std::string& out;
    void append(const char* data, size_t size) { out.append(data, size); }
};

} // namespace voxtrel::host::files
