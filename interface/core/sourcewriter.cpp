/*
 * Writes a JSON value by copying the source text of its unchanged parts and serialising the rest,
 * so an edited document keeps its own spacing and number spellings. A Writer walks the value on an
 * explicit stack of frames. A container whose span is unmarked is copied whole, while an edited
 * one is merged member by member against its old text, which a Reader scans from a mapped view or
 * through a window. Copied ranges wait as a pair of offsets and reach the output buffer before
 * anything written after them. The buffer goes to the sink in chunks, so a failure can surface
 * after part of the output is delivered.
 */
#include "interface/core/sourcewriter.h"

#include "interface/core/mappedtext.h"
#include "interface/core/numbers.h"
#include "interface/core/parser.h"
#include "interface/core/sourcespan.h"
#include "interface/core/writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace voxtrel::core {

// The offset is tested first, so the subtraction cannot wrap. Asking for zero bytes exactly at the
// end succeeds.
bool TextSource::readAt(uint64_t offset, char* out, size_t n) const
{
    if (offset > m_text.size() || n > m_text.size() - offset)
        return false;
    std::memcpy(out, m_text.data() + offset, n);
    return true;
}

namespace {
    int64_t nanos(const struct timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }
} // namespace

// Size and both times are taken from the caller's stat and become the baseline that unchanged()
// compares with. The object owns fd from here on and closes it in the destructor.
FileSource::FileSource(int fd, const struct stat& st)
    : m_fd(fd)
    , m_size(static_cast<uint64_t>(st.st_size))
    , m_mtimeNs(nanos(st.st_mtim))
    , m_ctimeNs(nanos(st.st_ctim))
{
}

FileSource::~FileSource()
{
    m_map.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

// Maps the file on the first call; the lock keeps two threads from both creating the mapping. A
// mapping of another length than m_size yields an empty view, which sends Reader to readAt()
// instead.
std::string_view FileSource::view() const
{
    std::lock_guard lock(m_mapping);
    if (!m_map)
        m_map = std::make_unique<MappedText>(MappedText::map(m_fd, m_size));
    return m_map->size() == m_size ? m_map->text() : std::string_view();
}

// Does nothing before view() has created a mapping.
void FileSource::releaseView(uint64_t from, uint64_t to) const
{
    std::lock_guard lock(m_mapping);
    if (m_map)
        m_map->release(from, to);
}

bool FileSource::viewCut() const
{
    std::lock_guard lock(m_mapping);
    return m_map && m_map->truncated();
}

// Uses pread, which leaves the descriptor's file position alone, and loops because one call may
// deliver fewer bytes than asked. On false, the front of `out` may already be overwritten.
bool FileSource::readAt(uint64_t offset, char* out, size_t n) const
{
    while (n) {
        const ssize_t got = ::pread(m_fd, out, n, static_cast<off_t>(offset));
        // A signal interrupted the call before it read anything, so the same range is asked for
        // again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false; // an error, or the file ends early: it was cut short
        out += got;
        offset += static_cast<uint64_t>(got);
        n -= static_cast<size_t>(got);
    }
    return true;
}

// Compares size, modification time and change time, to the nanosecond, with those the object was
// built with. A failing fstat counts as changed.
bool FileSource::unchanged() const
{
    struct stat st;
    return fstat(m_fd, &st) == 0 && static_cast<uint64_t>(st.st_size) == m_size && nanos(st.st_mtim) == m_mtimeNs
        && nanos(st.st_ctim) == m_ctimeNs;
}

// Renaming can move a file's change time without touching its content. The new change time is
// taken over just when size and modification time still match; otherwise the old one stays and
// unchanged() goes on returning false.
void FileSource::acceptRenamed()
{
    struct stat st;
    if (fstat(m_fd, &st) == 0 && static_cast<uint64_t>(st.st_size) == m_size && nanos(st.st_mtim) == m_mtimeNs)
        m_ctimeNs = nanos(st.st_ctim);
}

namespace {

    bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

    // Forward reading of the source through a window.
    class Reader {
    public:
        explicit Reader(const SourceBytes& source)
            : m_source(source)
            , m_size(source.size())
            , m_view(source.view())
        {
        }
        // A mapped file that was cut short shows no read error, so the mapping itself is asked as
        // well. Failure is sticky: m_failed is not reset.
        bool failed() const { return m_failed || (!m_view.empty() && m_source.viewCut()); }
        std::string_view view() const { return m_view; }
        uint64_t size() const { return m_size; }
        // The byte at pos, or 0 past the end or after a failed read.
        char at(uint64_t pos)
        {
            // 0 is neither blank, bracket, comma nor quote, so the scanning loops below stop or
            // fall through on it without a bounds check of their own.
            if (pos >= m_size || m_failed)
                return 0;
            if (!m_view.empty()) {
                // The pages read long ago go back, so the save holds a window of the
                // file, not all of it.
                if (pos < m_released) {
                    // value() looks at a container's closing bracket before its contents. For a
                    // 100 MiB array that jump releases up to about 96 MiB and the scan then
                    // returns to the start, so the mark has to move back too, or the pages read
                    // from there on would not be released again.
                    m_released = pos; // read behind (a bracket checked ahead came first)
                } else if (pos > m_released + kKeep * 2) {
                    // With kKeep at 4 MiB, the first release comes once pos passes 8 MiB and gives
                    // back all but the last 4 MiB; the next comes about 4 MiB later. The gap
                    // avoids a release call per byte.
                    m_source.releaseView(m_released, pos - kKeep);
                    m_released = pos - kKeep;
                }
                return m_view[pos];
            }
            if (pos < m_begin || pos >= m_begin + m_window.size()) {
                // The window starts at pos, so a forward scan refills once per 64 KiB. Near the
                // end it shrinks to what the file still holds.
                const size_t n = static_cast<size_t>(std::min<uint64_t>(kWindow, m_size - pos));
                m_window.resize(n);
                if (!m_source.readAt(pos, m_window.data(), n)) {
                    m_failed = true;
                    m_window.clear();
                    return 0;
                }
                m_begin = pos;
            }
            return m_window[static_cast<size_t>(pos - m_begin)];
        }
        uint64_t skipSpace(uint64_t pos, uint64_t end)
        {
            while (pos < end && isSpace(at(pos)))
                ++pos;
            return pos;
        }
        // Just past the scalar token (string, number or literal) at pos.
        uint64_t scalarEnd(uint64_t pos, uint64_t end)
        {
            if (at(pos) == '"') {
                for (uint64_t p = pos + 1; p < end; ++p) {
                    const char c = at(p);
                    // The escaped byte is stepped over, so in "a\"b" the quote after the backslash
                    // does not end the string; the one after b does.
                    if (c == '\\')
                        ++p;
                    else if (c == '"')
                        return p + 1;
                    if (m_failed)
                        return end;
                }
                return end;
            }
            uint64_t p = pos;
            while (p < end) {
                const char c = at(p);
                if (c == ',' || c == ']' || c == '}' || c == ':' || isSpace(c) || m_failed)
                    break;
                ++p;
            }
            return p;
        }
        // Just past the value at pos: a scalar, or a container found by counting brackets
        // outside strings.
        uint64_t valueEnd(uint64_t pos, uint64_t end)
        {
            const char first = at(pos);
            if (first != '{' && first != '[')
                return scalarEnd(pos, end);
            uint64_t depth = 0;
            for (uint64_t p = pos; p < end && !m_failed; ++p) {
                const char c = at(p);
                if (c == '"') {
                    // One less than the string's end, since the loop's own step moves past the
                    // closing quote. Skipping strings whole keeps brackets inside them out of the
                    // count.
                    p = scalarEnd(p, end) - 1;
                } else if (c == '{' || c == '[') {
                    ++depth;
                } else if ((c == '}' || c == ']') && --depth == 0) {
                    return p + 1;
                }
            }
            return end;
        }
        // The bytes of [from, to), valid until the next call.
        std::string_view text(uint64_t from, uint64_t to)
        {
            if (!m_view.empty())
                return m_view.substr(from, to - from);
            m_scratch.assign(static_cast<size_t>(to - from), '\0');
            if (!m_scratch.empty() && !m_source.readAt(from, m_scratch.data(), m_scratch.size()))
                m_failed = true;
            return m_scratch;
        }
        // Whether [from, to) is blank apart from `commas` commas.
        bool separatorOnly(uint64_t from, uint64_t to, int commas)
        {
            int seen = 0;
            for (uint64_t p = from; p < to; ++p) {
                const char c = at(p);
                if (c == ',')
                    ++seen;
                else if (!isSpace(c))
                    return false;
                if (seen > commas)
                    return false;
            }
            return seen == commas && !m_failed;
        }
        const SourceBytes& source() const { return m_source; }

    private:
        static constexpr size_t kWindow = 64 * 1024;
        const SourceBytes& m_source;
        uint64_t m_size;
        std::string_view m_view;
        std::string m_scratch;
        uint64_t m_released = 0;
        static constexpr uint64_t kKeep = uint64_t(4) << 20;
        std::vector<char> m_window;
        uint64_t m_begin = 0;
        bool m_failed = false;
    };

    // Whether the scalar token's value is exactly `v`'s (numbers by their binary64 value and,
    // where either keeps its literal, by that literal's decimal value).
    bool sameScalar(std::string_view token, const Value& v)
    {
        // The common spellings without a parse: a string without escapes, a literal, a
        // number whose binary64 value says all of it.
        if (token.empty())
            return false;
        if (token.front() == '"') {
            if (token.size() >= 2 && token.find('\\') == std::string_view::npos)
                return v.isString() && token.substr(1, token.size() - 2) == v.str();
        } else if (token == "true" || token == "false") {
            return v.isBool() && v.toBool() == (token == "true");
        } else if (token == "null") {
            return v.isNull();
        } else if (v.isNumber()) {
            bool keepText = false;
            const double d = readNumberLiteral(token, keepText);
            if (!keepText && v.exactText().empty()) {
                const double w = v.toNumber();
                // Comparing bits rather than values tells -0 from 0, which == would treat as equal
                // and so keep the wrong sign in the file.
                return std::memcmp(&d, &w, sizeof d) == 0;
            }
        } else {
            return false;
        }
        ParseOptions options;
        options.computeSizes = false;
        options.invalidUtf8 = Utf8Policy::Reject;
        auto parsed = parseJson(token, options);
        if (!parsed)
            return false;
        const Value& t = parsed.value();
        if (t.kind() != v.kind())
            return false;
        switch (t.kind()) {
        case Kind::Null:
            return true;
        case Kind::Bool:
            return t.toBool() == v.toBool();
        case Kind::String:
            return t.str() == v.str();
        case Kind::Number: {
            if (t.exactText().empty() && v.exactText().empty()) {
                const double a = t.toNumber(), b = v.toNumber();
                return std::memcmp(&a, &b, sizeof a) == 0;
            }
            return t.exactText() == v.exactText() && t.toNumber() == v.toNumber();
        }
        default:
            return false;
        }
    }

    // One run of the merge. Each function that writes returns false to end the run, and run() then
    // derives the reason from the flags.
    class Writer {
    public:
        Writer(const SourceBytes& source, const SourceWriteOptions& options,
            const std::function<bool(std::string_view)>& sink)
            : m_in(source)
            , m_options(options)
            , m_sink(sink)
            , m_pretty(!options.indent.empty())
        {
            // The extra 64 KiB leaves room for a chunk to overshoot its limit before maybeFlush()
            // is reached, without growing the buffer.
            m_buf.reserve(options.chunkBytes + 65536);
        }

        // Pushing a frame replaces recursion, so nesting depth costs heap and not call stack. A
        // source failure outranks a stop by the sink, as the text written can then not be relied
        // on.
        SourceWrite run(const Value& root)
        {
            if (!value(root, m_options.depth))
                return result();
            while (!m_stack.empty()) {
                if (!step())
                    return result();
            }
            const bool flushed = flush();
            if (m_in.failed() || m_sourceFailed)
                return SourceWrite::SourceFailed;
            return flushed ? SourceWrite::Done : SourceWrite::Stopped;
        }

    private:
        // The state of one open container. `emitted` counts members written and decides whether a
        // comma is due; `seen` counts source members consumed and decides whether a comma is
        // expected in the source. The two drift apart with insertions and removals.
        struct Frame {
            Value container;
            uint32_t next = 0;
            uint32_t depth = 0;
            uint32_t emitted = 0;
            bool merge = false;
            uint64_t pos = 0; // merge: source position after the last source member taken
            uint64_t close = 0; // merge: position of the closing bracket
            uint32_t seen = 0; // merge: source members passed
        };

        SourceWrite result() const
        {
            return m_in.failed() || m_sourceFailed ? SourceWrite::SourceFailed
                : m_stopped                        ? SourceWrite::Stopped
                                                   : SourceWrite::Done;
        }

        bool flush()
        {
            // Waiting source text goes in first, as it precedes whatever is written next.
            if (!flushPending())
                return false;
            if (m_buf.empty())
                return true;
            const bool ok = m_sink(m_buf);
            m_buf.clear();
            if (!ok)
                m_stopped = true;
            return ok;
        }
        // The output buffer, after the source text waiting to be copied went in.
        std::string& out()
        {
            flushPending();
            return m_buf;
        }
        // Source text to copy: joined to the text waiting when it follows on, so that
        // neighbours copied one after another become one copy.
        bool copy(uint64_t from, uint64_t to)
        {
            if (m_pendingEnd == from && m_pendingEnd > m_pendingBegin) {
                m_pendingEnd = to;
                return true;
            }
            if (!flushPending())
                return false;
            m_pendingBegin = from;
            m_pendingEnd = to;
            return true;
        }
        bool flushPending()
        {
            if (m_pendingEnd <= m_pendingBegin)
                return !m_sourceFailed;
            const uint64_t from = m_pendingBegin, to = m_pendingEnd;
            // Cleared before the copy because copyNow() can call flush(), which comes back here
            // and would copy the same range again.
            m_pendingBegin = m_pendingEnd = 0;
            return copyNow(from, to);
        }
        // The waiting range counts towards the chunk size although its bytes are not in the buffer
        // yet.
        bool maybeFlush() { return m_buf.size() + (m_pendingEnd - m_pendingBegin) < m_options.chunkBytes || flush(); }

        // Source text as it stands, in pieces.
        bool copyNow(uint64_t from, uint64_t to)
        {
            constexpr uint64_t kPiece = uint64_t(1) << 20;
            // From 256 KiB up the caller's copyRange moves the bytes itself. It cannot be used
            // when carriage returns are to go, since the bytes then change on the way.
            if (m_options.copyRange && !m_options.stripCarriageReturns && to - from >= kPiece / 4) {
                // copyRange writes behind the buffer's back, so what the buffer holds must reach
                // the sink first.
                if (!flush())
                    return false;
                if (!m_options.copyRange(from, to - from)) {
                    m_sourceFailed = true;
                    return false;
                }
                return true;
            }
            while (from < to) {
                const uint64_t n = std::min(kPiece, to - from);
                const size_t old = m_buf.size();
                m_buf.resize(old + static_cast<size_t>(n));
                if (!m_in.view().empty() && to <= m_in.view().size())
                    std::memcpy(m_buf.data() + old, m_in.view().data() + from, static_cast<size_t>(n));
                else if (!m_in.source().readAt(from, m_buf.data() + old, static_cast<size_t>(n))) {
                    // Takes back the space of the piece that could not be read, so no filler bytes
                    // are left in the buffer.
                    m_buf.resize(old);
                    m_sourceFailed = true;
                    return false;
                }
                if (m_options.stripCarriageReturns)
                    stripCr(old);
                from += n;
                if (!maybeFlush())
                    return false;
            }
            return true;
        }
        // CR LF as LF from `from` on; a CR at the very end waits for the next piece.
        void stripCr(size_t from)
        {
            // Compacts in place; w never gets ahead of r. A carriage return followed by something
            // other than a line feed is kept.
            size_t w = from;
            for (size_t r = from; r < m_buf.size(); ++r) {
                if (m_buf[r] == '\r' && r + 1 < m_buf.size() && m_buf[r + 1] == '\n')
                    continue;
                m_buf[w++] = m_buf[r];
            }
            m_buf.resize(w);
        }
        void newline(uint32_t depth)
        {
            if (!m_pretty)
                return;
            out().push_back('\n');
            for (uint32_t i = 0; i < depth; ++i)
                out().append(m_options.indent);
        }
        // The separator and (for objects) the name the serialiser writes before a member.
        void freshSeparator(const Frame& f, uint32_t i)
        {
            if (f.emitted)
                out().push_back(',');
            newline(f.depth + 1);
            if (f.container.isObject()) {
                appendQuoted(out(), f.container.keyAt(i).str());
                out().append(m_pretty ? ": " : ":");
            }
        }

        // Starts writing a value at `depth`: scalars at once, containers copied or opened.
        bool value(const Value& v, uint32_t depth)
        {
            if (!v.isContainer()) {
                writeJson(v, {}, out());
                return maybeFlush();
            }
            const auto span = sourceSpanOf(v);
            // The depth must match too, because the copied text carries the indentation of its old
            // place. A container moved to another depth is serialised anew. Recorded depths
            // saturate at kMaxSpanDepth, so the current one is capped alike.
            const bool here = span && span->depth == std::min(depth, kMaxSpanDepth) && span->end <= m_in.size();
            if (here && !span->changed)
                return copy(span->begin, span->end);
            if (v.size() == 0 && !here) {
                out().append(v.isArray() ? "[]" : "{}");
                return maybeFlush();
            }
            Frame f;
            f.container = v;
            f.depth = depth;
            // Confirms that brackets of the right kind stand at both ends before the text between
            // them is used for merging; otherwise the frame stays plain.
            if (here && m_in.at(span->begin) == (v.isArray() ? '[' : '{')
                && m_in.at(span->end - 1) == (v.isArray() ? ']' : '}')) {
                f.merge = true;
                f.pos = span->begin + 1;
                f.close = span->end - 1;
            }
            out().push_back(v.isArray() ? '[' : '{');
            m_stack.push_back(std::move(f));
            return !m_in.failed();
        }

        bool step()
        {
            Frame& f = m_stack.back();
            const Value& c = f.container;
            if (f.next == c.size()) {
                if (f.merge) {
                    // The source's own blank before the bracket, unless nothing is left
                    // of the container.
                    uint64_t blank = f.close;
                    // In `[1, 2 ]` with the 2 removed, f.pos is just after the 1 and the walk back
                    // from the bracket stops just after the 2. The blank before the bracket is
                    // copied and the removed text left out.
                    while (blank > f.pos && isSpace(m_in.at(blank - 1)))
                        --blank;
                    if (f.emitted && !copy(blank, f.close))
                        return false;
                } else if (f.emitted) {
                    newline(f.depth);
                }
                out().push_back(c.isArray() ? ']' : '}');
                m_stack.pop_back();
                return maybeFlush() && !m_in.failed();
            }
            // The index advances before the child is handled, since handling it may push a frame
            // and leave f dangling.
            const uint32_t i = f.next++;
            return f.merge ? (c.isArray() ? mergeElement(i) : mergeMember(i)) : plainChild(i);
        }

        bool plainChild(uint32_t i)
        {
            Frame& f = m_stack.back();
            freshSeparator(f, i);
            ++f.emitted;
            // Held by value: the push inside value() may move the frames.
            const Value child = f.container.at(i);
            const uint32_t depth = f.depth + 1;
            return value(child, depth); // may push: `f` is not used after this
        }

        // The position where the next source member starts (after its comma), or 0 when
        // the source has none left.
        uint64_t nextSourceMember(const Frame& f)
        {
            uint64_t q = m_in.skipSpace(f.pos, f.close);
            if (q >= f.close)
                return 0;
            if (f.seen) {
                if (m_in.at(q) != ',')
                    return 0;
                q = m_in.skipSpace(q + 1, f.close);
            }
            return q < f.close ? q : 0;
        }

        // The source's separator from f.pos to `to` when it fits what is written here (a
        // comma exactly when a member was written before), else the serialiser's.
        void separatorUpTo(Frame& f, uint64_t to, uint64_t keyFrom, uint32_t i)
        {
            // If the first member of {"a":1, "b":2} is removed, the text before "b" holds a comma
            // though nothing was written yet. The check fails, and a fresh line break is written
            // followed by "b": as it stood.
            if (m_in.separatorOnly(f.pos, keyFrom, f.emitted ? 1 : 0)) {
                copy(f.pos, to);
                return;
            }
            if (f.emitted)
                out().push_back(',');
            newline(f.depth + 1);
            if (keyFrom < to)
                copy(keyFrom, to); // the member's name and colon as they stood
            else if (f.container.isObject()) {
                appendQuoted(out(), f.container.keyAt(i).str());
                out().append(m_pretty ? ": " : ":");
            }
        }

        bool mergeElement(uint32_t i)
        {
            Frame& f = m_stack.back();
            const Value child = f.container.at(i);
            const uint32_t depth = f.depth + 1;
            const uint64_t s = nextSourceMember(f);
            const auto span = sourceSpanOf(child);
            // An element moved back to before f.pos fails this test, so the source position does
            // not run backwards. It takes the fresh separator at the end, and value() can still
            // copy its text.
            if (span && span->begin >= f.pos && span->end <= f.close) {
                // One of this array's own elements: those before it in the source are gone.
                if (span->begin == s)
                    separatorUpTo(f, s, s, i);
                else
                    freshSeparator(f, i);
                // Set ahead of value(), which may push and invalidate f. Source elements between
                // the old position and this one are dropped by the jump.
                f.pos = span->end;
                ++f.seen;
                ++f.emitted;
                return value(child, depth);
            }
            // Scalars carry no span, so they are matched by position and value against the next
            // source element. If that one is a container, nothing is consumed and the scalar is
            // written fresh.
            if (!child.isContainer() && s) {
                const char first = m_in.at(s);
                if (first != '{' && first != '[') {
                    const uint64_t e = m_in.scalarEnd(s, f.close);
                    if (sameScalar(m_in.text(s, e), child)) {
                        separatorUpTo(f, s, s, i);
                        copy(s, e);
                        f.pos = e;
                        ++f.seen;
                    } else {
                        // Taken as the element in its place, edited, unless the next
                        // element is that one: then this one was inserted before it.
                        bool inserted = i + 1 < f.container.size() && !f.container.at(i + 1).isContainer()
                            && sameScalar(m_in.text(s, e), f.container.at(i + 1));
                        if (inserted) {
                            // Unless the source's next element is that one too (a run of
                            // equal values): then this one replaced its counterpart.
                            uint64_t n = m_in.skipSpace(e, f.close);
                            if (m_in.at(n) == ',') {
                                n = m_in.skipSpace(n + 1, f.close);
                                const char c = m_in.at(n);
                                // Source [5, 5], now [7, 5]: the first 5 equals the element after
                                // the 7, but so does the second 5. The 7 therefore replaces the
                                // first and the second is kept.
                                if (n < f.close && c != '{' && c != '[')
                                    inserted
                                        = !sameScalar(m_in.text(n, m_in.scalarEnd(n, f.close)), f.container.at(i + 1));
                            }
                        }
                        if (inserted) {
                            freshSeparator(f, i);
                        } else {
                            // A removed scalar lands here as well: with [1, 2, 3] cut to [1, 3],
                            // the 3 is written in the place of the 2 and the source's own 3 is
                            // left behind when the frame closes.
                            separatorUpTo(f, s, s, i); // the blank in front of it stays
                            f.pos = e;
                            ++f.seen;
                        }
                        writeJson(child, {}, out());
                    }
                    ++f.emitted;
                    return maybeFlush() && !m_in.failed();
                }
            }
            freshSeparator(f, i);
            ++f.emitted;
            return value(child, depth);
        }

        // Looks for the member by name from the current source position on, skipping names the
        // object no longer has. If it is not next in the source, it is written with a fresh
        // separator and the position stays put.
        bool mergeMember(uint32_t i)
        {
            Frame& f = m_stack.back();
            // A copy of the handle, since `name` is a view into the object and f does not survive
            // a push.
            const Value object = f.container;
            const std::string_view name = object.keyAt(i).str();
            const uint32_t depth = f.depth + 1;
            const Value child = object.at(i);
            for (;;) {
                const uint64_t s = nextSourceMember(f);
                if (!s || m_in.at(s) != '"')
                    break;
                const uint64_t keyEnd = m_in.scalarEnd(s, f.close);
                const uint64_t colon = m_in.skipSpace(keyEnd, f.close);
                if (m_in.at(colon) != ':')
                    break;
                const uint64_t vs = m_in.skipSpace(colon + 1, f.close);
                const std::string_view keyText = m_in.text(s, keyEnd);
                std::string_view sourceName;
                std::string decoded;
                // A name without escapes is compared as it stands; one with escapes is decoded
                // first, as the same name can be spelled in several ways.
                if (keyText.find('\\') == std::string_view::npos && keyText.size() >= 2) {
                    sourceName = keyText.substr(1, keyText.size() - 2);
                } else {
                    auto parsed = parseJson(keyText);
                    if (!parsed || !parsed.value().isString())
                        break;
                    decoded = std::string(parsed.value().str());
                    sourceName = decoded;
                }
                if (sourceName != name) {
                    // With "n" added in front of {"a":1}, the source offers "a", which the object
                    // still has. Stopping here keeps "a" available for its own turn. A member
                    // moved forward likewise stays next in the source, so those after it get fresh
                    // separators.
                    if (object.indexOf(sourceName))
                        break; // still there, later: this member is new or moved
                    // A member removed since: passed over.
                    f.pos = m_in.valueEnd(vs, f.close);
                    ++f.seen;
                    if (m_in.failed())
                        return false;
                    continue;
                }
                // Covers the separator, the name, the colon and the blank up to the value. Both
                // counters are raised afterwards because the call reads `emitted`.
                separatorUpTo(f, vs, s, i);
                ++f.seen;
                ++f.emitted;
                const auto span = sourceSpanOf(child);
                if (span && span->begin == vs) {
                    // The span already tells where the value ends, which saves scanning it. An
                    // unchanged value then follows directly on the text just queued and joins its
                    // copy.
                    f.pos = span->end;
                    return value(child, depth);
                }
                // The old value's end is needed even when its text is not reused, so that the next
                // member is looked for behind it.
                const uint64_t ve = m_in.valueEnd(vs, f.close);
                f.pos = ve;
                const char first = m_in.at(vs);
                // An equal scalar keeps its source spelling, such as a string written with escapes
                // the serialiser would not use.
                if (!child.isContainer() && first != '{' && first != '[' && sameScalar(m_in.text(vs, ve), child)) {
                    copy(vs, ve);
                    return maybeFlush() && !m_in.failed();
                }
                return value(child, depth);
            }
            freshSeparator(f, i);
            ++f.emitted;
            return value(child, depth);
        }

        Reader m_in;
        // References to the caller's objects, which must outlive the Writer; writeJsonFromSource()
        // keeps it on its own stack for that.
        const SourceWriteOptions& m_options;
        const std::function<bool(std::string_view)>& m_sink;
        const bool m_pretty;
        std::string m_buf;
        uint64_t m_pendingBegin = 0; // source text to copy next, not read yet
        uint64_t m_pendingEnd = 0;
        std::vector<Frame> m_stack;
        bool m_stopped = false;
        bool m_sourceFailed = false;
    };

} // namespace

// The sink may already have received chunks when the result is something other than Done, so the
// caller must not take the output as complete then.
SourceWrite writeJsonFromSource(const Value& v, const SourceBytes& source, const SourceWriteOptions& options,
    const std::function<bool(std::string_view)>& sink)
{
    Writer writer(source, options, sink);
    return writer.run(v);
}

} // namespace voxtrel::core
