#pragma once

// The line framing of edit journals, which the document core (writing entries, reading a
// journal back) and the host (writing the header, checking a journal it finds) share.
//
// A journal is UTF-8 text of lines, each "<16 lower-case hex digits> <compact JSON>\n":
// the digits are lineChecksum() of the JSON text. The first line is the header (an object
// whose first member is kJournalFormatKey with the format version); every further line is
// an entry object whose first member is "seq", increasing from line to line. Writers
// append one whole line at a time, so a crash mid-append leaves at most the last line
// without its line feed.
//
// Pure functions, thread-safe.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voxtrel::journal {

inline constexpr int kJournalVersion = 1;
// The largest entry number a journal holds: every number up to it is exact in a binary64
// (2^53), whichever side reads it, and a crafted number near 2^64 cannot leave the
// journal without room for the next entry.
inline constexpr uint64_t kMaxJournalSeq = uint64_t(1) << 53;
// The header's first member, whose value is the format version.
inline constexpr std::string_view kJournalFormatKey = "voxtrel-journal";
// Member names of the header's "source" object.
inline constexpr std::string_view kSourceKey = "source";
inline constexpr std::string_view kSourcePath = "path";
inline constexpr std::string_view kSourceSize = "size";
inline constexpr std::string_view kSourceMtime = "mtime_ns";
// The source's status-change time. Headers written before it was recorded lack it; they
// still read, but their source can never be confirmed as the same file.
inline constexpr std::string_view kSourceCtime = "ctime_ns";
inline constexpr std::string_view kSourceHash = "hash";

// FNV-1a (64 bits) of the bytes: every change of one byte changes it. The format rests on it:
// journals written by one build are read by the next. O(n).
uint64_t lineChecksum(std::string_view json);
// The same in pieces: lineChecksum(a + b) == continueLineChecksum(continueLineChecksum(
// kLineChecksumStart, a), b), for readers that never hold a whole line.
inline constexpr uint64_t kLineChecksumStart = 14695981039346656037ull;
uint64_t continueLineChecksum(uint64_t sum, std::string_view bytes);

// Appends "<checksum> <json>\n". `json` must not contain a line feed (compact JSON never
// does: line feeds inside strings are escaped).
void appendFramedLine(std::string& out, std::string_view json);
std::string framedLine(std::string_view json);

// The complete lines of a journal text, checksums verified, with the JSON of each.
struct FramedLines {
    std::vector<std::string_view> json; // views into the text; [0] is the header
    bool torn = false; // the text ended inside a line, which is left out
    size_t completeBytes = 0; // bytes up to and including the last complete line's feed
};

// Why a journal text is not one: 1-based line number (0 for the text as a whole) and a
// message ("Prüfsumme falsch").
struct FrameError {
    size_t line = 0;
    std::string message;
};

// Splits `text` into framed lines and checks what the framing promises: a header line,
// every complete line's checksum, and each entry's leading "seq" above the one before and
// at most kMaxJournalSeq.
// A last line without its line feed is dropped (`torn`). O(n).
std::optional<FrameError> readFramedLines(std::string_view text, FramedLines& out);

// The value of an entry's leading "seq" member ({"seq":<digits>...), or nothing.
std::optional<uint64_t> leadingSeq(std::string_view json);

// True when `line` is one whole framed line, "<checksum> <json>\n" with a matching
// checksum and no other line feed: what a writer may append.
bool isFramedLine(std::string_view line);

} // namespace voxtrel::journal
