#include "interface/core/mappedtext.h"

#include "common/strfmt.h"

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
        return Error { strfmt(
            "Datei konnte nicht gelesen werden: {}\n{} (os error {})", path, std::strerror(err), err) };
    }

    Error notRegular(const std::string& path)
    {
        return Error { strfmt("Datei konnte nicht gelesen werden: {}\nKeine reguläre Datei", path) };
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
    , m_file(std::move(other.m_file))
{
}

MappedText& MappedText::operator=(MappedText&& other) noexcept
{
    if (this != &other) {
        this->~MappedText();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_file = std::move(other.m_file);
    }
    return *this;
}

Result<MappedText> MappedText::open(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return osFailure(path, errno);
    if (!S_ISREG(st.st_mode))
        return notRegular(path);
    // Non-blocking, in case the path became a pipe since the look above.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return osFailure(path, errno);
    if (fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        return osFailure(path, err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return notRegular(path);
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
        m.m_file = std::make_shared<FileSource>(fd, st);
        return m;
    }
    ::close(fd);
    return m;
}

void MappedText::release(uint64_t from, uint64_t to)
{
    uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    if (to > m_size)
        to = m_size;
    uint64_t first = (from + page - 1) & ~(page - 1);
    uint64_t last = to & ~(page - 1);
    if (last > first)
        madvise(const_cast<char*>(m_data) + first, static_cast<size_t>(last - first), MADV_DONTNEED);
}

} // namespace voxtrel::core
