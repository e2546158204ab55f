#pragma once

// A write buffer of 64 KiB in front of a file descriptor (not owned). Failures are sticky:
// after the first failed write every later append is dropped and failed() stays true with
// the errno of that failure, so a writer can stream a whole value and check once.

#include <cstddef>
#include <cstring>
#include <memory>

namespace voxtrel::host::files {

class BufferedFileWriter {
public:
    static constexpr size_t kCapacity = 65536;

    explicit BufferedFileWriter(int fd)
        : m_fd(fd)
        , m_buffer(new char[kCapacity])
    {
    }
    BufferedFileWriter(const BufferedFileWriter&) = delete;
    BufferedFileWriter& operator=(const BufferedFileWriter&) = delete;

    // Buffers `data`, writing out whenever the buffer fills. Large pieces bypass the buffer.
    // Inline for the small pieces of the line-end conversion and the JSON writer.
    void append(const char* data, size_t size)
    {
        if (m_size + size <= kCapacity && !m_error) {
            std::memcpy(m_buffer.get() + m_size, data, size);
            m_size += size;
            return;
        }
        appendSlow(data, size);
    }

    // Writes out what is buffered. False (and failed()) when a write fails now or failed before.
    bool flush();

    bool failed() const { return m_error != 0; }
    int error() const { return m_error; }

private:
    void appendSlow(const char* data, size_t size);
    bool writeOut(const char* data, size_t size);

    int m_fd;
    std::unique_ptr<char[]> m_buffer;
    size_t m_size = 0;
    int m_error = 0;
};

} // namespace voxtrel::host::files
