#include "interface/editor/io/model/utf8repair.h"
#include "common/utf8.h"

#include <simdjson.h>

#include <cstdint>

namespace voxtrel::editor {

namespace {

    // Length of the valid sequence at p, or 0 when it is invalid; on failure `bad` gets the
    // length of the maximal invalid subpart (at least 1).
    size_t validSequence(const unsigned char* p, const unsigned char* end, size_t& bad)
    {
        const auto lead = utf8Lead(p[0]);
        if (!lead) {
            bad = 1;
            return 0;
        }
        const size_t len = lead->length;
        const unsigned char lo = lead->low, hi = lead->high;
        size_t i = 1;
        for (; i < len; ++i) {
            if (p + i >= end) {
                bad = i;
                return 0;
            }
            unsigned char b = p[i];
            unsigned char min = i == 1 ? lo : 0x80;
            unsigned char max = i == 1 ? hi : 0xBF;
            if (b < min || b > max) {
                bad = i;
                return 0;
            }
        }
        return len;
    }

} // namespace

size_t repairUtf8(QByteArray& bytes)
{
    // Valid text (the usual case) is recognised at several GB/s and left alone.
    if (simdjson::validate_utf8(bytes.constData(), static_cast<size_t>(bytes.size())))
        return 0;
    const auto* begin = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto* end = begin + bytes.size();
    const auto* p = begin;
    size_t bad = 0;
    // Fast scan: most files are valid throughout.
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        size_t n = validSequence(p, end, bad);
        if (n == 0)
            break;
        p += n;
    }
    if (p == end)
        return 0;

    QByteArray out;
    out.reserve(bytes.size() + 16);
    out.append(bytes.constData(), p - begin);
    size_t replaced = 0;
    static const char replacement[] = "\xEF\xBF\xBD";
    while (p < end) {
        size_t n = validSequence(p, end, bad);
        if (n) {
            out.append(reinterpret_cast<const char*>(p), static_cast<qsizetype>(n));
            p += n;
        } else {
            out.append(replacement, 3);
            ++replaced;
            p += bad;
        }
    }
    bytes = std::move(out);
    return replaced;
}

size_t utf16LengthOf(const QByteArray& utf8)
{
    size_t units = 0;
    for (char ch : utf8) {
        auto c = static_cast<unsigned char>(ch);
        if ((c & 0xC0) != 0x80)
            units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

} // namespace voxtrel::editor
