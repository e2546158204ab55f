#include "mappedtext.h"

#include "strfmt.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace voxtrel::core {

namespace {
    Error osFailure(const std::string& path, int err)
    {
        return Error { strfmt("Datei konnte nicht gelesen werden: {}\n{} (os error {})", path, std::strerror(err), err) };
    }
} // namespace

MappedText::~MappedText()
{
    if (m_data && m_size)
        munmap(const_cast<char*>(m_data), m_size);
}

MappedText::MappedText(MappedText&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
    , m_released(std::exchange(other.m_released, 0))
{
}

MappedText& MappedText::operator=(MappedText&& other) noexcept
{
    if (this != &other) {
        this->~MappedText();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_released = std::exchange(other.m_released, 0);
    }
    return *this;
}

Result<MappedText> MappedText::open(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return osFailure(path, errno);
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        return osFailure(path, err);
    }
    MappedText m;
    if (st.st_size > 0) {
        void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (p == MAP_FAILED) {
            int err = errno;
            ::close(fd);
            return osFailure(path, err);
        }
#ifdef MADV_SEQUENTIAL
        madvise(p, static_cast<size_t>(st.st_size), MADV_SEQUENTIAL);
#endif
        m.m_data = static_cast<const char*>(p);
        m.m_size = static_cast<size_t>(st.st_size);
    }
    ::close(fd);
    return m;
}

void MappedText::releaseBefore(uint64_t offset)
{
    long page = sysconf(_SC_PAGESIZE);
    size_t end = static_cast<size_t>(offset) & ~static_cast<size_t>(page - 1);
    if (end > m_size)
        end = m_size & ~static_cast<size_t>(page - 1);
    if (end <= m_released)
        return;
    madvise(const_cast<char*>(m_data) + m_released, end - m_released, MADV_DONTNEED);
    m_released = end;
}

} // namespace voxtrel::core
