#include "interface/core/writer.h"

#include "interface/core/numbers.h"
#include "interface/core/parser.h"
#include "interface/core/subtreesizes.h"

#include "common/utf8.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace voxtrel::core {

namespace {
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

    inline char* unitEscape(char* p, unsigned u)
    {
        p[0] = '\\';
        p[1] = 'u';
        p[2] = kHexDigits[(u >> 12) & 15];
        p[3] = kHexDigits[(u >> 8) & 15];
        p[4] = kHexDigits[(u >> 4) & 15];
        p[5] = kHexDigits[u & 15];
        return p + 6;
    }

    // Writes the escaped text of a string; `p` has room for 6 * s.size() bytes.
    char* writeEscaped(char* p, std::string_view s)
    {
        const char* q = s.data();
        size_t n = s.size();
        while (n) {
            size_t run = plainRun(q, n);
            std::memcpy(p, q, run);
            p += run;
            q += run;
            n -= run;
            if (!n)
                break;
            unsigned char c = static_cast<unsigned char>(*q);
            if (c == 0xED) {
                unsigned char b1 = n > 1 ? static_cast<unsigned char>(q[1]) : 0;
                size_t step = n >= 3 ? 3 : n;
                if (b1 >= 0xA0 && n >= 3) {
                    p = unitEscape(p, 0xD000u | ((b1 & 0x3Fu) << 6) | (static_cast<unsigned char>(q[2]) & 0x3Fu));
                } else {
                    std::memcpy(p, q, step);
                    p += step;
                }
                q += step;
                n -= step;
                continue;
            }
            const char e = escapeLetter(c);
            if (e) {
                *p++ = '\\';
                *p++ = e;
            } else {
                p = unitEscape(p, c);
            }
            ++q;
            --n;
        }
        return p;
    }

    char* writeQuoted(char* p, std::string_view s)
    {
        *p++ = '"';
        p = writeEscaped(p, s);
        *p++ = '"';
        return p;
    }

    // Output into a fixed buffer that goes to the sink, or to a string, when full: no
    // capacity check per character, one per token.
    class Emitter {
    public:
        Emitter(std::string* target, std::string_view indent, const std::function<bool(std::string_view)>* sink,
            size_t chunk)
            : m_target(target)
            , m_indent(indent)
            , m_sink(sink)
            , m_chunk(chunk)
            , m_capacity(chunk + 65536)
            , m_buf(new char[m_capacity])
            , m_cur(m_buf.get())
        {
        }

        bool run(const Value& root);

        // While writing, the value of every object member whose name is in `names` is
        // written as `replacement` instead, its contents never visited.
        void maskMembers(const std::unordered_set<std::string_view>* names, const Value* replacement)
        {
            m_maskNames = names;
            m_replacement = replacement;
        }
        uint64_t masked() const { return m_masked; }

    private:
        struct Frame {
            const Value* container;
            uint32_t next;
        };
        // Room for n more bytes; false when the sink asked to stop.
        bool reserve(size_t n)
        {
            if (static_cast<size_t>(m_buf.get() + m_capacity - m_cur) >= n)
                return true;
            if (!flush())
                return false;
            if (n > m_capacity) {
                m_capacity = n + 65536;
                m_buf.reset(new char[m_capacity]);
                m_cur = m_buf.get();
            }
            return true;
        }
        bool flush()
        {
            std::string_view piece(m_buf.get(), static_cast<size_t>(m_cur - m_buf.get()));
            m_cur = m_buf.get();
            if (m_sink)
                return (*m_sink)(piece);
            m_target->append(piece);
            return true;
        }
        bool full() const { return static_cast<size_t>(m_cur - m_buf.get()) >= m_chunk; }
        bool scalar(const Value& v)
        {
            switch (v.kind()) {
            case Kind::Null:
                if (!reserve(4))
                    return false;
                std::memcpy(m_cur, "null", 4);
                m_cur += 4;
                return true;
            case Kind::Bool:
                if (!reserve(5))
                    return false;
                std::memcpy(m_cur, v.toBool() ? "true" : "false", v.toBool() ? 4 : 5);
                m_cur += v.toBool() ? 4 : 5;
                return true;
            case Kind::Number: {
                std::string_view exact = v.exactText();
                if (!reserve(exact.size() + 32))
                    return false;
                if (!exact.empty()) {
                    std::memcpy(m_cur, exact.data(), exact.size());
                    m_cur += exact.size();
                } else {
                    m_cur = writeNumber(m_cur, v.toNumber());
                }
                return true;
            }
            case Kind::String:
                return quoted(v.str());
            default:
                return true;
            }
        }
        bool quoted(std::string_view s)
        {
            constexpr size_t kPiece = 65536;
            if (s.size() <= kPiece) {
                if (!reserve(2 + 6 * s.size()))
                    return false;
                m_cur = writeQuoted(m_cur, s);
                return true;
            }
            // A long string goes out in pieces cut between characters, so the buffer never
            // needs six times its size.
            if (!put('"'))
                return false;
            while (!s.empty()) {
                size_t cut = std::min(kPiece, s.size());
                while (cut < s.size() && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80)
                    --cut;
                if (!reserve(6 * cut))
                    return false;
                m_cur = writeEscaped(m_cur, s.substr(0, cut));
                s.remove_prefix(cut);
                if (full() && !flush())
                    return false;
            }
            return put('"');
        }
        bool newline(size_t depth)
        {
            size_t width = depth * m_indent.size();
            if (!reserve(1 + width))
                return false;
            *m_cur++ = '\n';
            if (m_indent.size() == 1) {
                std::memset(m_cur, m_indent[0], width);
                m_cur += width;
            } else {
                for (size_t i = 0; i < depth; ++i) {
                    std::memcpy(m_cur, m_indent.data(), m_indent.size());
                    m_cur += m_indent.size();
                }
            }
            return true;
        }
        bool put(char c)
        {
            if (!reserve(1))
                return false;
            *m_cur++ = c;
            return true;
        }

        const std::unordered_set<std::string_view>* m_maskNames = nullptr;
        const Value* m_replacement = nullptr;
        uint64_t m_masked = 0;
        std::string* m_target;
        std::string_view m_indent;
        const std::function<bool(std::string_view)>* m_sink;
        size_t m_chunk;
        size_t m_capacity;
        std::unique_ptr<char[]> m_buf;
        char* m_cur;
    };

    bool Emitter::run(const Value& root)
    {
        bool pretty = !m_indent.empty();
        if (!root.isContainer())
            return scalar(root) && flush();
        std::vector<Frame> stack;
        auto open = [&](const Value& c) {
            if (c.size() == 0) {
                if (!reserve(2))
                    return false;
                std::memcpy(m_cur, c.isArray() ? "[]" : "{}", 2);
                m_cur += 2;
                return true;
            }
            stack.push_back({ &c, 0 });
            return put(c.isArray() ? '[' : '{');
        };
        if (!open(root))
            return false;
        while (!stack.empty()) {
            Frame& f = stack.back();
            const Value& c = *f.container;
            if (f.next == c.size()) {
                size_t depth = stack.size() - 1;
                bool isArray = c.isArray();
                stack.pop_back();
                if ((pretty && !newline(depth)) || !put(isArray ? ']' : '}'))
                    return false;
                continue;
            }
            uint32_t i = f.next++;
            if (i && !put(','))
                return false;
            if (pretty && !newline(stack.size()))
                return false;
            if (c.isObject()) {
                if (!quoted(c.keyAt(i).str()))
                    return false;
                if (!reserve(2))
                    return false;
                *m_cur++ = ':';
                if (pretty)
                    *m_cur++ = ' ';
            }
            const Value* child = &c.at(i);
            if (m_maskNames && c.isObject() && m_maskNames->contains(c.keyAt(i).str())) {
                child = m_replacement;
                ++m_masked;
            }
            if (!(child->isContainer() ? open(*child) : scalar(*child)))
                return false;
            if (full() && !flush())
                return false;
        }
        return flush();
    }
} // namespace

void appendQuoted(std::string& out, std::string_view s)
{
    size_t at = out.size();
    out.resize(at + 2 + 6 * s.size());
    char* end = writeQuoted(out.data() + at, s);
    out.resize(static_cast<size_t>(end - out.data()));
}

void writeJson(const Value& v, std::string_view indent, std::string& out)
{
    // A small buffer: callers write many small values one after another (lines, records),
    // and a buffer this size is taken from the heap, not mapped and unmapped per call.
    Emitter(&out, indent, nullptr, 16 << 10).run(v);
}

std::string toJson(const Value& v, std::string_view indent)
{
    std::string out;
    writeJson(v, indent, out);
    return out;
}

bool writeJson(
    const Value& v, std::string_view indent, const std::function<bool(std::string_view)>& sink, size_t chunkBytes)
{
    return Emitter(nullptr, indent, &sink, chunkBytes ? chunkBytes : 1).run(v);
}

std::string toJsonMasked(const Value& v, std::string_view indent, const std::vector<std::string>& names,
    const Value& replacement, uint64_t& replaced, const std::atomic<bool>* cancel, bool* cancelled)
{
    const std::unordered_set<std::string_view> set(names.begin(), names.end());
    std::string out;
    const std::function<bool(std::string_view)> sink = [&](std::string_view piece) {
        out.append(piece);
        return !(cancel && cancel->load(std::memory_order_relaxed));
    };
    Emitter emitter(nullptr, indent, &sink, 1 << 20);
    emitter.maskMembers(&set, &replacement);
    const bool finished = emitter.run(v);
    if (cancelled)
        *cancelled = !finished;
    replaced = emitter.masked();
    return out;
}

bool writeElementLines(const Value& array, std::string_view indent, const std::function<bool(std::string_view)>& sink)
{
    constexpr size_t kGather = size_t(1) << 20;
    constexpr uint32_t kStreamNodes = 1u << 16;
    std::string gathered;
    for (const Value& element : array.elements()) {
        if (element.isContainer() && nodeSize(element) > kStreamNodes) {
            if ((!gathered.empty() && !sink(gathered)) || !writeJson(element, indent, sink) || !sink("\n"))
                return false;
            gathered.clear();
            continue;
        }
        writeJson(element, indent, gathered);
        gathered += '\n';
        if (gathered.size() >= kGather) {
            if (!sink(gathered))
                return false;
            gathered.clear();
        }
    }
    return gathered.empty() || sink(gathered);
}

Result<std::string> jsonToJsonl(const Value* data)
{
    if (!data)
        return Error { "Keine Daten zum Exportieren" };
    std::string out;
    if (data->isArray()) {
        if (data->size() == 0)
            return std::string("\n");
        writeElementLines(*data, {}, [&out](std::string_view piece) {
            out.append(piece);
            return true;
        });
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
