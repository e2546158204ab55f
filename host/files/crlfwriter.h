#pragma once

// CrlfWriter: writes every line feed byte it is given as CR LF and every other byte
// unchanged, into another sink. It keeps no state between pieces, so converting a text
// piece by piece gives the same bytes as converting it at once, wherever the cuts fall;
// a CR already present passes through (CR LF becomes CR CR LF).

#include <cstddef>

namespace voxtrel::host::files {

template <class Sink> class CrlfWriter {
public:
    explicit CrlfWriter(Sink& sink)
        : m_sink(sink)
    {
    }

    // O(size). Converts through a small block on the stack, so the sink gets pieces of up
    // to 32 KiB however short the lines are.
    void append(const char* data, size_t size)
    {
        constexpr size_t kBlock = 16384;
        char out[2 * kBlock];
        while (size > 0) {
            const size_t n = size < kBlock ? size : kBlock;
            char* o = out;
            for (size_t i = 0; i < n; ++i) {
                // Branch-free: the CR is always stored and kept only before a LF.
                const char c = data[i];
                *o = '\r';
                o += c == '\n';
                *o++ = c;
            }
            m_sink.append(out, static_cast<size_t>(o - out));
            data += n;
            size -= n;
        }
    }

private:
    Sink& m_sink;
};

} // namespace voxtrel::host::files
