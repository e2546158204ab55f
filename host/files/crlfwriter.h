#pragma once

// CrlfWriter: writes every line feed byte it is given as CR LF and every other byte
// unchanged, into another sink. It keeps no state between pieces, so converting a text
// piece by piece gives the same bytes as converting it at once, wherever the cuts fall;
// a CR already present passes through (CR LF becomes CR CR LF).

#include <cstddef>
#include <cstring>

namespace voxtrel::host::files {

template <class Sink>
class CrlfWriter {
public:
    explicit CrlfWriter(Sink& sink) : m_sink(sink) { }

    // O(size); the sink sees runs between line feeds, not single bytes.
    void append(const char* data, size_t size)
    {
        const char* end = data + size;
        while (data < end) {
            const char* lf = static_cast<const char*>(std::memchr(data, '\n', static_cast<size_t>(end - data)));
            if (!lf) {
                m_sink.append(data, static_cast<size_t>(end - data));
                return;
            }
            m_sink.append(data, static_cast<size_t>(lf - data));
            m_sink.append("\r\n", 2);
            data = lf + 1;
        }
    }

private:
    Sink& m_sink;
};

} // namespace voxtrel::host::files
