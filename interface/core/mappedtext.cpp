/*
 * Maps a file's bytes for reading and keeps a later shortening of the file from ending the
 * process. open and map create the mapping and enter its address range in a fixed table; a SIGBUS
 * handler looks the faulting address up there, puts a zero page in its place and marks the entry,
 * which truncated reports. release hands back pages already read while the mapping stays valid.
 * The destructor withdraws the table entry first and then unmaps.
 */
#include "interface/core/mappedtext.h"

#include "common/strfmt.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <mutex>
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
    // Mappings whose pages past a shortened file read as zeros instead of raising SIGBUS.
    // The signal handler reads the table without locks: each slot is published by its
    // end address last and withdrawn by it first.
    struct Guarded {
        std::atomic<uintptr_t> begin { 0 };
        std::atomic<uintptr_t> end { 0 };
        std::atomic<bool> hit { false };
    };
    constexpr int kGuards = 64;
    Guarded g_guards[kGuards];
    struct sigaction g_previous;
    std::once_flag g_installed;
    std::mutex g_slots;

    void onSigbus(int sig, siginfo_t* info, void* context)
    {
        const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
        for (Guarded& g : g_guards) {
            // Zero marks a free slot. The acquire load pairs with the release store in guard, so
            // the begin written before that end is visible here.
            const uintptr_t end = g.end.load(std::memory_order_acquire);
            if (end && at >= g.begin.load(std::memory_order_relaxed) && at < end) {
                const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
                // MAP_FIXED replaces just the page that faulted, in place: with 4096-byte pages a
                // fault at 0x5010 swaps the page at 0x5000. Each further missing page faults by
                // itself, and the destructor's munmap removes these pages with the rest of the
                // range.
                void* zero = mmap(reinterpret_cast<void*>(at & ~(page - 1)), page, PROT_READ,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
                if (zero != MAP_FAILED) {
                    g.hit.store(true, std::memory_order_relaxed);
                    return; // the read is retried and now finds zeros
                }
            }
        }
        // Not one of ours: whatever handled it before, else the default (the process ends).
        if ((g_previous.sa_flags & SA_SIGINFO) && g_previous.sa_sigaction) {
            g_previous.sa_sigaction(sig, info, context);
            return;
        }
        if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
            g_previous.sa_handler(sig);
            return;
        }
        // SA_NODEFER leaves SIGBUS unblocked inside the handler, so the raised signal takes effect
        // at once. An earlier SIG_IGN ends here too.
        signal(SIGBUS, SIG_DFL);
        raise(SIGBUS);
    }

    // Claims the first free slot for [data, data + size) and returns its number, or -1 when all
    // are taken. The mutex orders claims and withdrawals among threads; the signal handler never
    // takes it.
    int guard(const char* data, size_t size)
    {
        // The handler is installed with the first mapping and stays, so g_previous holds what was
        // set before it.
        std::call_once(g_installed, [] {
            struct sigaction action { };
            action.sa_sigaction = &onSigbus;
            action.sa_flags = SA_SIGINFO | SA_NODEFER;
            sigemptyset(&action.sa_mask);
            sigaction(SIGBUS, &action, &g_previous);
        });
        std::lock_guard lock(g_slots);
        for (int i = 0; i < kGuards; ++i) {
            Guarded& g = g_guards[i];
            if (g.end.load(std::memory_order_relaxed) == 0) {
                // Cleared before the range is published, else a reused slot would report the
                // previous mapping's truncation.
                g.hit.store(false, std::memory_order_relaxed);
                g.begin.store(reinterpret_cast<uintptr_t>(data), std::memory_order_relaxed);
                g.end.store(reinterpret_cast<uintptr_t>(data) + size, std::memory_order_release);
                return i;
            }
        }
        return -1; // more mappings at once than slots: this one is unguarded
    }

    void unguard(int slot)
    {
        if (slot < 0)
            return;
        std::lock_guard lock(g_slots);
        g_guards[slot].end.store(0, std::memory_order_release);
        g_guards[slot].begin.store(0, std::memory_order_relaxed);
    }
} // namespace

MappedText::~MappedText()
{
    // Withdrawn while the range is still mapped: after munmap the system may give these addresses
    // to another mapping, whose faults would then be answered with zeros.
    unguard(m_guard);
    if (m_data && m_size)
        munmap(const_cast<char*>(m_data), m_size);
}

// Only pages actually touched count, so the answer is meaningful after the text was read. A
// mapping without a slot reports false.
bool MappedText::truncated() const { return m_guard >= 0 && g_guards[m_guard].hit.load(std::memory_order_relaxed); }

// The source is left with no data and slot -1, so its destructor neither unmaps the range nor
// frees the slot.
MappedText::MappedText(MappedText&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
    , m_file(std::move(other.m_file))
    , m_guard(std::exchange(other.m_guard, -1))
{
}

MappedText& MappedText::operator=(MappedText&& other) noexcept
{
    if (this != &other) {
        // After the swaps `old` holds this object's former mapping, and its destructor unmaps that
        // and frees its slot.
        MappedText old(std::move(other));
        std::swap(m_data, old.m_data);
        std::swap(m_size, old.m_size);
        std::swap(m_file, old.m_file);
        std::swap(m_guard, old.m_guard);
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
        // close may change errno, so the cause is saved first.
        int err = errno;
        ::close(fd);
        return osFailure(path, err);
    }
    // The path may name another file by now; fstat describes the one really opened, and its size
    // is used below.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return notRegular(path);
    }
    MappedText m;
    // mmap refuses a length of zero, so an empty file gives an empty mapping and no error.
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
        m.m_guard = guard(m.m_data, m.m_size);
        // The descriptor passes to the FileSource together with its stat result, so it is not
        // closed on this path.
        m.m_file = std::make_shared<FileSource>(fd, st);
        return m;
    }
    ::close(fd);
    return m;
}

MappedText MappedText::map(int fd, uint64_t size)
{
    MappedText m;
    if (size == 0)
        return m;
    void* p = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
    // A failure shows only as size() being 0 although `size` was not.
    if (p == MAP_FAILED)
        return m;
    m.m_data = static_cast<const char*>(p);
    m.m_size = static_cast<size_t>(size);
    m.m_guard = guard(m.m_data, m.m_size);
    return m;
}

void MappedText::release(uint64_t from, uint64_t to)
{
    uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    if (to > m_size)
        to = m_size;
    // The start rounds up and the end down, so bytes outside the range keep their pages. With
    // 4096-byte pages, 100 to 10000 gives 4096 to 8192, one page; 5000 to 8000 gives 8192 to 4096,
    // and nothing is dropped.
    uint64_t first = (from + page - 1) & ~(page - 1);
    uint64_t last = to & ~(page - 1);
    if (last > first)
        madvise(const_cast<char*>(m_data) + first, static_cast<size_t>(last - first), MADV_DONTNEED);
}

} // namespace voxtrel::core
