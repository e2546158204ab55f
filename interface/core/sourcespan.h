#pragma once

// Where a parsed container's text lies in its source, so that saving can copy what nobody
// changed byte for byte. The parser records, for each container, the offsets of its
// brackets and its nesting depth; a container it had to alter on the way in (a repeated
// member name, array-index names put first, invalid UTF-8 read as U+FFFD) and everything
// around it get none. Every edit primitive marks the container it changes, and the size
// annotations carry the mark up to every container around it (annotateFromChildren), so a
// container whose span is unmarked holds exactly the value its source text says.
//
// Sixteen bytes per container, no copy of the text.

#include "interface/core/value.h"

#include <cstdint>
#include <optional>

namespace voxtrel::core {

struct SourceSpan {
    uint64_t begin = 0; // offset of the opening bracket
    uint64_t end = 0; // offset just past the closing bracket
    uint32_t depth = 0; // nesting depth in the source (saturates at kMaxSpanDepth)
    bool changed = false; // it, or something inside it, was edited since the parse
};

inline constexpr uint32_t kMaxSpanDepth = 0x7FFE;
inline constexpr uint64_t kMaxSpanOffset = (uint64_t(1) << 48) - 1;

/// The span of a container parsed from source text, or nothing (not a container, made by an
/// edit, or altered by the parse).
inline std::optional<SourceSpan> sourceSpanOf(const Value& v)
{
    if (!v.isContainer())
        return std::nullopt;
    const detail::ContainerNode* c = v.container();
    const uint64_t depthField = (c->span >> 48) & 0x7FFF;
    if (depthField == 0)
        return std::nullopt;
    return SourceSpan { c->span & kMaxSpanOffset, c->spanEnd, static_cast<uint32_t>(depthField - 1),
        (c->span & detail::kSpanChanged) != 0 };
}

/// Whether the container's source text is exactly its value: it has a span and nothing in
/// it changed.
inline bool sourceClean(const Value& v)
{
    if (!v.isContainer())
        return false;
    const uint64_t s = v.container()->span;
    return ((s >> 48) & 0x7FFF) != 0 && !(s & detail::kSpanChanged);
}

namespace detail {
    inline void setSourceSpan(ContainerNode* c, uint64_t begin, uint64_t end, uint32_t depth)
    {
        if (end > kMaxSpanOffset) {
            c->span = 0;
            return;
        }
        c->span = begin | (uint64_t(std::min(depth, kMaxSpanDepth) + 1) << 48);
        c->spanEnd = end;
    }
} // namespace detail

} // namespace voxtrel::core
