#include "writer.h"

#include "numbers.h"
#include "parser.h"

#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace voxtrel::core {

namespace {
    const char kHex[] = "0123456789abcdef";

    // Index of the first byte that needs attention when quoting: '"', '\\', a control
    // character, or 0xED (the lead byte of a stored surrogate).
    inline size_t plainRun(const char* p, size_t n)
    {
        size_t i = 0;
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i slash = _mm_set1_epi8('\\');
        const __m128i ctl = _mm_set1_epi8(0x1F);
        const __m128i ed = _mm_set1_epi8(static_cast<char>(0xED));
        for (; i + 16 <= n; i += 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, slash)),
                _mm_or_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, ctl), ctl), _mm_cmpeq_epi8(v, ed)));
            int mask = _mm_movemask_epi8(hit);
            if (mask)
                return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        }
#endif
        for (; i < n; ++i) {
            unsigned char c = static_cast<unsigned char>(p[i]);
            if (c == '"' || c == '\\' || c < 0x20 || c == 0xED)
                return i;
        }
        return n;
    }

    void appendUnitEscape(std::string& out, unsigned u)
    {
        char b[6] = { '\\', 'u', kHex[(u >> 12) & 15], kHex[(u >> 8) & 15], kHex[(u >> 4) & 15], kHex[u & 15] };
        out.append(b, 6);
    }

    class Emitter {
    public:
        Emitter(std::string& out, std::string_view indent, const std::function<bool(std::string_view)>* sink,
            size_t chunk)
            : m_out(out)
            , m_indent(indent)
            , m_sink(sink)
            , m_chunk(chunk)
        {
        }

        bool run(const Value& root);

    private:
        struct Frame {
            const Value* container;
            uint32_t next;
        };
        void scalar(const Value& v)
        {
            switch (v.kind()) {
            case Kind::Null:
                m_out.append("null", 4);
                break;
            case Kind::Bool:
                v.toBool() ? m_out.append("true", 4) : m_out.append("false", 5);
                break;
            case Kind::Number: {
                std::string_view exact = v.exactText();
                if (!exact.empty())
                    m_out.append(exact);
                else
                    appendNumber(m_out, v.toNumber());
                break;
            }
            case Kind::String:
                appendQuoted(m_out, v.str());
                break;
            default:
                break;
            }
        }
        void newline(size_t depth)
        {
            m_out.push_back('\n');
            if (m_indent.size() == 1 && depth < 256) {
                m_out.append(depth, m_indent[0]);
                return;
            }
            for (size_t i = 0; i < depth; ++i)
                m_out.append(m_indent);
        }
        bool flush(bool force)
        {
            if (!m_sink || (!force && m_out.size() < m_chunk))
                return true;
            bool go = (*m_sink)(m_out);
            m_out.clear();
            return go;
        }

        std::string& m_out;
        std::string_view m_indent;
        const std::function<bool(std::string_view)>* m_sink;
        size_t m_chunk;
    };

    bool Emitter::run(const Value& root)
    {
        bool pretty = !m_indent.empty();
        if (!root.isContainer()) {
            scalar(root);
            return flush(true);
        }
        std::vector<Frame> stack;
        auto open = [&](const Value& c) {
            if (c.size() == 0) {
                m_out.append(c.isArray() ? "[]" : "{}", 2);
                return;
            }
            m_out.push_back(c.isArray() ? '[' : '{');
            stack.push_back({ &c, 0 });
        };
        open(root);
        while (!stack.empty()) {
            Frame& f = stack.back();
            const Value& c = *f.container;
            if (f.next == c.size()) {
                size_t depth = stack.size() - 1;
                bool isArray = c.isArray();
                stack.pop_back();
                if (pretty)
                    newline(depth);
                m_out.push_back(isArray ? ']' : '}');
                if (m_sink && m_out.size() >= m_chunk && !flush(false))
                    return false;
                continue;
            }
            uint32_t i = f.next++;
            if (i)
                m_out.push_back(',');
            if (pretty)
                newline(stack.size());
            if (c.isObject()) {
                appendQuoted(m_out, c.keyAt(i).str());
                if (pretty)
                    m_out.append(": ", 2);
                else
                    m_out.push_back(':');
            }
            const Value& child = c.at(i);
            if (child.isContainer())
                open(child);
            else
                scalar(child);
            if (m_sink && m_out.size() >= m_chunk && !flush(false))
                return false;
        }
        return flush(true);
    }
} // namespace

void appendQuoted(std::string& out, std::string_view s)
{
    out.push_back('"');
    const char* p = s.data();
    size_t n = s.size();
    while (n) {
        size_t run = plainRun(p, n);
        out.append(p, run);
        p += run;
        n -= run;
        if (!n)
            break;
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == 0xED) {
            unsigned char b1 = n > 1 ? static_cast<unsigned char>(p[1]) : 0;
            if (b1 >= 0xA0 && n >= 3) {
                unsigned u = 0xD000u | ((b1 & 0x3Fu) << 6) | (static_cast<unsigned char>(p[2]) & 0x3Fu);
                appendUnitEscape(out, u);
            } else {
                out.append(p, n >= 3 ? 3 : n);
            }
            size_t step = n >= 3 ? 3 : n;
            p += step;
            n -= step;
            continue;
        }
        switch (c) {
        case '"':
            out.append("\\\"", 2);
            break;
        case '\\':
            out.append("\\\\", 2);
            break;
        case '\b':
            out.append("\\b", 2);
            break;
        case '\t':
            out.append("\\t", 2);
            break;
        case '\n':
            out.append("\\n", 2);
            break;
        case '\f':
            out.append("\\f", 2);
            break;
        case '\r':
            out.append("\\r", 2);
            break;
        default:
            appendUnitEscape(out, c);
            break;
        }
        ++p;
        --n;
    }
    out.push_back('"');
}

void writeJson(const Value& v, std::string_view indent, std::string& out)
{
    Emitter(out, indent, nullptr, 0).run(v);
}

std::string toJson(const Value& v, std::string_view indent)
{
    std::string out;
    writeJson(v, indent, out);
    return out;
}

bool writeJson(const Value& v, std::string_view indent, const std::function<bool(std::string_view)>& sink,
    size_t chunkBytes)
{
    std::string buf;
    buf.reserve(chunkBytes + 4096);
    return Emitter(buf, indent, &sink, chunkBytes).run(v);
}

Result<std::string> jsonToJsonl(const Value* data)
{
    if (!data)
        return Error { "Keine Daten zum Exportieren" };
    std::string out;
    if (data->isArray()) {
        for (const Value& e : data->elements()) {
            writeJson(e, {}, out);
            out.push_back('\n');
        }
        if (data->size() == 0)
            out.push_back('\n');
        return out;
    }
    writeJson(*data, {}, out);
    out.push_back('\n');
    return out;
}

Result<std::string> jsonlToJson(std::string_view text, std::string_view indent)
{
    auto parsed = parseNdjson(text);
    if (!parsed)
        return parsed.error();
    return toJson(parsed.value(), indent);
}

} // namespace voxtrel::core
