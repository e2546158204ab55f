#pragma once

// A file's bytes mapped read-only into memory instead of copied: a large document is read
// straight from the page cache, and the pages already parsed can be given back while the
// parse goes on, so the peak memory of a load is the document plus a small window of text.
// Move-only; not thread-safe.

#include "interface/core/result.h"
#include "interface/core/sourcewriter.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace voxtrel::core {

class MappedText {
public:
    MappedText() = default;
    ~MappedText();
    MappedText(MappedText&& other) noexcept;
    MappedText& operator=(MappedText&& other) noexcept;
    MappedText(const MappedText&) = delete;
    MappedText& operator=(const MappedText&) = delete;

    /// Maps the whole file. Only regular files are mapped: anything else (a pipe, a device,
    /// a directory) fails without being opened, so that opening a pipe neither waits for a
    /// writer nor takes a reader away from one. Errors: "Datei konnte nicht gelesen werden:
    /// <path>" and on the next line the operating system's description, or "Keine reguläre
    /// Datei" for the files not mapped.
    static Result<MappedText> open(const std::string& path);
    /// Maps `size` bytes of an open file (the descriptor stays the caller's), guarded as
    /// open() does; an empty mapping when that fails.
    static MappedText map(int fd, uint64_t size);

    std::string_view text() const { return { m_data, m_size }; }
    /// The mapped file itself, kept open: the bytes a save copies from. Null when there is
    /// none (an empty file) or it was taken already.
    std::shared_ptr<FileSource> takeFile() { return std::move(m_file); }
    uint64_t size() const { return m_size; }

    /// Drops the whole pages inside [from, to) from this process's memory; they stay in the
    /// page cache, and reading them again maps them back in. Safe from several threads for
    /// disjoint ranges.
    void release(uint64_t from, uint64_t to);

    /// Whether the file was cut short while mapped. Reading a page past a file's new end
    /// would raise SIGBUS; here such a page reads as zero bytes instead (which no JSON text
    /// holds, so a parse over it fails), and this turns true.
    bool truncated() const;

private:
    const char* m_data = nullptr;
    size_t m_size = 0;
    std::shared_ptr<FileSource> m_file;
    int m_guard = -1; // this mapping's place among the guarded ones
};

} // namespace voxtrel::core
