/*
 * Takes the appends that do not fit the buffer: what is already buffered is written before the new
 * piece, so bytes reach the descriptor in the order they were appended.
 */
#include "host/files/bufferedfilewriter.h"

#include "common/filehandle.h"

#include <cerrno>
#include <cstring>

using namespace voxtrel::files;

namespace voxtrel::host::files {

bool BufferedFileWriter::writeOut(const char* data, size_t size)
{
    if (m_error)
        return false;
    if (!writeAll(m_fd, data, size)) {
        m_error = errno ? errno : EIO;
        return false;
    }
    return true;
}

void BufferedFileWriter::appendSlow(const char* data, size_t size)
{
    if (m_error || !flush())
        return;
    if (size >= kCapacity) {
        writeOut(data, size);
        return;
    }
    std::memcpy(m_buffer.get(), data, size);
    m_size = size;
}

bool BufferedFileWriter::flush()
{
    if (m_size == 0)
        return !m_error;
    const size_t size = m_size;
    // Emptied before the write, so that a later flush does not send the same bytes again after a
    // failure.
    m_size = 0;
    return writeOut(m_buffer.get(), size);
}

} // namespace voxtrel::host::files
