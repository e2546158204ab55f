#pragma once

// Writing a document back over the text it was parsed from: every container whose text
// nobody changed is copied byte for byte, and a changed container keeps the text of its
// untouched members (their names, values, separators and line breaks), so that a save
// changes only what the user changed. Numbers keep their spelling (1.0, 1E+02, -0) and
// strings their escapes wherever their value is untouched.
//
// Everything not found in the source as it was (new and edited values, members put
// elsewhere, containers now at another depth) is written as writeJson writes it in the
// given indent. Iterative; reads the source forward through a small window.

#include "interface/core/value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace voxtrel::core {

class MappedText;

/// The bytes a document was parsed from.
class SourceBytes {
public:
    virtual ~SourceBytes() = default;
    virtual uint64_t size() const = 0;
    /// Reads `n` bytes at `offset`; false when they cannot all be read.
    virtual bool readAt(uint64_t offset, char* out, size_t n) const = 0;
    /// All the bytes in memory, where the source can give them so (empty otherwise): read
    /// in place instead of copied out piece by piece.
    virtual std::string_view view() const { return {}; }
    /// Whether bytes of view() were lost because the source was cut short meanwhile (they
    /// then read as zeros).
    virtual bool viewCut() const { return false; }
    /// Gives the memory of view()'s bytes in [from, to) back (they read the same again).
    virtual void releaseView(uint64_t from, uint64_t to) const
    {
        (void)from;
        (void)to;
    }
};

/// Source bytes held in memory (tests, the command line).
class TextSource final : public SourceBytes {
public:
    explicit TextSource(std::string_view text)
        : m_text(text)
    {
    }
    uint64_t size() const override { return m_text.size(); }
    bool readAt(uint64_t offset, char* out, size_t n) const override;
    std::string_view view() const override { return m_text; }

private:
    std::string_view m_text;
};

/// The file a document was loaded from, held open: its bytes stay readable (by pread, never
/// through a mapping, so a file cut short cannot fault) even after a save replaced its
/// name. Whether it is still what was loaded is told by its size and its modification and
/// change times, taken when it was opened.
class FileSource final : public SourceBytes {
public:
    /// Takes over `fd`, with `st` the file's state the text was read in.
    FileSource(int fd, const struct stat& st);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    uint64_t size() const override { return m_size; }
    bool readAt(uint64_t offset, char* out, size_t n) const override;
    /// The file mapped (on first use, and kept), guarded against being cut short.
    std::string_view view() const override;
    bool viewCut() const override;
    void releaseView(uint64_t from, uint64_t to) const override;
    /// Whether the file still holds the text it was loaded with.
    bool unchanged() const;
    /// A path that opens this very file (also after a save replaced its name).
    std::string openPath() const { return "/proc/self/fd/" + std::to_string(m_fd); }
    /// After a save replaced the file's name: the old file lost its name (which changes its
    /// change time), not its bytes. Takes its state as it is now when its size and
    /// modification time are still those of the load.
    void acceptRenamed();

private:
    int m_fd;
    uint64_t m_size;
    mutable std::unique_ptr<MappedText> m_map;
    mutable std::mutex m_mapping;
    int64_t m_mtimeNs;
    mutable int64_t m_ctimeNs;
};

struct SourceWriteOptions {
    std::string_view indent; // as writeJson's
    uint32_t depth = 0; // the depth the value is written at (its lines indented by as much)
    bool stripCarriageReturns = false; // source text goes out with CR LF as LF
    size_t chunkBytes = size_t(1) << 20;
    // When set, long runs of source text are not read here but handed to this (after
    // everything before them went to the sink), so that they can be copied file to file;
    // false fails the write as a source failure.
    std::function<bool(uint64_t offset, uint64_t length)> copyRange;
};

enum class SourceWrite { Done, Stopped, SourceFailed };

/// Writes `v` (see above) to `sink` in pieces of about chunkBytes. Stopped when `sink`
/// returned false; SourceFailed when the source could not be read (the output is then
/// incomplete and must be thrown away).
SourceWrite writeJsonFromSource(const Value& v, const SourceBytes& source, const SourceWriteOptions& options,
    const std::function<bool(std::string_view)>& sink);

} // namespace voxtrel::core
