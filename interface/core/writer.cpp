/*
 * Serialises a Value tree as JSON text, either whole or as a run of separate elements, into a
 * string or to a sink callback that returns false to stop. Emitter does the work on one thread: it
 * walks the tree with an explicit stack, escapes text into a buffer and flushes that buffer as it
 * fills. For big arrays, writeElementsParallel has helper threads fill strings while the calling
 * thread passes them on in element order, so the sink runs on the calling thread only. A false
 * from the sink comes back to the caller as false, and text already sent stays sent. The tree must
 * not change until a call returns, because stack frames and helpers point into it.
 */
#include "interface/core/writer.h"

#include "interface/core/numbers.h"
#include "interface/core/parser.h"
#include "interface/core/subtreesizes.h"

#include "common/utf8.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace voxtrel::core {

namespace {
    // Index of the first byte that needs attention when quoting: '"', '\\', a control
    // character, or 0xED (the lead byte of a stored surrogate).
    inline size_t plainRun(const char* p, size_t n)
    {
        // Shared by both loops: the vector loop leaves it at the first byte of the tail, fewer
        // than 16 bytes, which the scalar loop finishes.
        size_t i = 0;
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i slash = _mm_set1_epi8('\\');
        const __m128i ctl = _mm_set1_epi8(0x1F);
        const __m128i ed = _mm_set1_epi8(static_cast<char>(0xED));
        for (; i + 16 <= n; i += 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            // SSE2 has no unsigned less-than for bytes, so control characters are found through
            // the maximum: max(v, 0x1F) equals 0x1F exactly when v <= 0x1F. Bytes from 0x80 up
            // compare as unsigned here and are not mistaken for control characters.
            __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, slash)),
                _mm_or_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, ctl), ctl), _mm_cmpeq_epi8(v, ed)));
            int mask = _mm_movemask_epi8(hit);
            // Bit k of the mask stands for byte k, so the lowest set bit is the first hit: mask
            // 0b1000 at i = 16 returns 19.
            if (mask)
                return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        }
#endif
        for (; i < n; ++i) {
            unsigned char c = static_cast<unsigned char>(p[i]);
            if (c == '"' || c == '\\' || c < 0x20 || c == 0xED)
                return i;
        }
        return n;
    }

    inline char* unitEscape(char* p, unsigned u)
    {
        p[0] = '\\';
        p[1] = 'u';
        p[2] = kHexDigits[(u >> 12) & 15];
        p[3] = kHexDigits[(u >> 8) & 15];
        p[4] = kHexDigits[(u >> 4) & 15];
        p[5] = kHexDigits[u & 15];
        return p + 6;
    }

    // Writes the escaped text of a string; `p` has room for 6 * s.size() bytes.
    char* writeEscaped(char* p, std::string_view s)
    {
        const char* q = s.data();
        size_t n = s.size();
        while (n) {
            size_t run = plainRun(q, n);
            std::memcpy(p, q, run);
            p += run;
            q += run;
            n -= run;
            if (!n)
                break;
            unsigned char c = static_cast<unsigned char>(*q);
            // 0xED also leads ordinary characters up to U+D7FF, whose second byte is below 0xA0;
            // those are copied unchanged. A second byte from 0xA0 up marks a surrogate, which has
            // no valid UTF-8 form and must be written as an escape.
            if (c == 0xED) {
                // The length tests keep a sequence cut short at the end of the string from being
                // read past its last byte; its bytes are copied as they stand.
                unsigned char b1 = n > 1 ? static_cast<unsigned char>(q[1]) : 0;
                size_t step = n >= 3 ? 3 : n;
                if (b1 >= 0xA0 && n >= 3) {
                    // Rebuilds the code unit from the payload bits: ED A0 80 gives 0xD000 | 0x20
                    // << 6 | 0 = 0xD800.
                    p = unitEscape(p, 0xD000u | ((b1 & 0x3Fu) << 6) | (static_cast<unsigned char>(q[2]) & 0x3Fu));
                } else {
                    std::memcpy(p, q, step);
                    p += step;
                }
                q += step;
                n -= step;
                continue;
            }
            const char e = escapeLetter(c);
            if (e) {
                *p++ = '\\';
                *p++ = e;
            } else {
                p = unitEscape(p, c);
            }
            ++q;
            --n;
        }
        return p;
    }

    char* writeQuoted(char* p, std::string_view s)
    {
        *p++ = '"';
        p = writeEscaped(p, s);
        *p++ = '"';
        return p;
    }

    // Output into a fixed buffer that goes to the sink, or to a string, when full: no
    // capacity check per character, one per token.
    class Emitter {
    public:
        // Output goes to `sink` when it is not null, otherwise to `target`. The indent is kept as
        // a view and both destinations as pointers, so all of them must outlive the emitter.
        Emitter(std::string* target, std::string_view indent, const std::function<bool(std::string_view)>* sink,
            size_t chunk)
            : m_target(target)
            , m_indent(indent)
            , m_sink(sink)
            , m_chunk(chunk)
            , m_capacity(chunk + 65536)
            , m_buf(new char[m_capacity])
            , m_cur(m_buf.get())
        {
        }

        // Writes `root` and hands everything on.
        bool run(const Value& root) { return write(root, 0) && flush(); }
        // Writes `root` as if it stood `base` levels deep (its lines indented by as much),
        // keeping the end in the buffer.
        bool write(const Value& root, size_t base);
        // Output from now on goes to this string (the buffer must be flushed).
        void retarget(std::string* target) { m_target = target; }
        // Appends text as it is.
        bool raw(std::string_view text)
        {
            // Text longer than the whole buffer works too, since reserve enlarges the buffer to
            // fit.
            if (!reserve(text.size()))
                return false;
            std::memcpy(m_cur, text.data(), text.size());
            m_cur += text.size();
            return true;
        }
        bool flush()
        {
            // The write position is reset before the piece is handed on, so the buffer counts as
            // empty even when the sink refuses it. The view is only valid during the sink call,
            // because the next token overwrites those bytes. A piece can be empty.
            std::string_view piece(m_buf.get(), static_cast<size_t>(m_cur - m_buf.get()));
            m_cur = m_buf.get();
            if (m_sink)
                return (*m_sink)(piece);
            m_target->append(piece);
            return true;
        }

        // While writing, the value of every object member whose name is in `names` is
        // written as `replacement` instead, its contents never visited.
        void maskMembers(const std::unordered_set<std::string_view>* names, const Value* replacement)
        {
            // Only pointers are kept: the set, the strings its views refer to and the replacement
            // must stay alive until writing ends.
            m_maskNames = names;
            m_replacement = replacement;
        }
        uint64_t masked() const { return m_masked; }

    private:
        // One open container and the index of its next child. The pointer refers to the Value
        // handle inside its parent, not to a copy, so no reference counts are touched during the
        // walk.
        struct Frame {
            const Value* container;
            uint32_t next;
        };
        // Room for n more bytes; false when the sink asked to stop.
        bool reserve(size_t n)
        {
            if (static_cast<size_t>(m_buf.get() + m_capacity - m_cur) >= n)
                return true;
            if (!flush())
                return false;
            // The old buffer was just flushed, so nothing has to be copied into the larger one. It
            // never shrinks again during the emitter's life.
            if (n > m_capacity) {
                m_capacity = n + 65536;
                m_buf.reset(new char[m_capacity]);
                m_cur = m_buf.get();
            }
            return true;
        }
        // The threshold lies 65536 bytes below the initial capacity, so the token that crosses
        // m_chunk usually still fits and flushing can wait until the child is done. Pieces can
        // therefore be longer than m_chunk.
        bool full() const { return static_cast<size_t>(m_cur - m_buf.get()) >= m_chunk; }
        bool scalar(const Value& v)
        {
            switch (v.kind()) {
            case Kind::Null:
                if (!reserve(4))
                    return false;
                std::memcpy(m_cur, "null", 4);
                m_cur += 4;
                return true;
            case Kind::Bool:
                if (!reserve(5))
                    return false;
                std::memcpy(m_cur, v.toBool() ? "true" : "false", v.toBool() ? 4 : 5);
                m_cur += v.toBool() ? 4 : 5;
                return true;
            case Kind::Number: {
                std::string_view exact = v.exactText();
                // Reserves for both cases at once: the kept literal text, or 32 bytes for
                // writeNumber, which is given no limit of its own.
                if (!reserve(exact.size() + 32))
                    return false;
                if (!exact.empty()) {
                    std::memcpy(m_cur, exact.data(), exact.size());
                    m_cur += exact.size();
                } else {
                    m_cur = writeNumber(m_cur, v.toNumber());
                }
                return true;
            }
            case Kind::String:
                return quoted(v.str());
            default:
                // Containers end up here and would write nothing; write sends them to its open
                // step instead.
                return true;
            }
        }
        bool quoted(std::string_view s)
        {
            constexpr size_t kPiece = 65536;
            if (s.size() <= kPiece) {
                if (!reserve(2 + 6 * s.size()))
                    return false;
                m_cur = writeQuoted(m_cur, s);
                return true;
            }
            // A long string goes out in pieces cut between characters, so the buffer never
            // needs six times its size.
            if (!put('"'))
                return false;
            while (!s.empty()) {
                size_t cut = std::min(kPiece, s.size());
                // s[cut] is the first byte of the next piece. While it is a continuation byte, the
                // cut moves back to the start of that character: a three-byte character at 65535
                // to 65537 moves the cut from 65536 to 65535. This also keeps stored surrogates
                // whole, which writeEscaped needs to recognise them.
                while (cut < s.size() && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80)
                    --cut;
                if (!reserve(6 * cut))
                    return false;
                m_cur = writeEscaped(m_cur, s.substr(0, cut));
                s.remove_prefix(cut);
                if (full() && !flush())
                    return false;
            }
            return put('"');
        }
        bool newline(size_t depth)
        {
            // The reservation covers the line feed and the whole indentation, so the copies below
            // need no checks.
            size_t width = depth * m_indent.size();
            if (!reserve(1 + width))
                return false;
            *m_cur++ = '\n';
            if (m_indent.size() == 1) {
                std::memset(m_cur, m_indent[0], width);
                m_cur += width;
            } else {
                for (size_t i = 0; i < depth; ++i) {
                    std::memcpy(m_cur, m_indent.data(), m_indent.size());
                    m_cur += m_indent.size();
                }
            }
            return true;
        }
        bool put(char c)
        {
            if (!reserve(1))
                return false;
            *m_cur++ = c;
            return true;
        }

        const std::unordered_set<std::string_view>* m_maskNames = nullptr;
        const Value* m_replacement = nullptr;
        uint64_t m_masked = 0;
        std::string* m_target;
        std::string_view m_indent;
        const std::function<bool(std::string_view)>* m_sink;
        size_t m_chunk;
        // Must stay declared before m_buf, and m_buf before m_cur: members are initialised in
        // declaration order, and each of those two reads the one before it.
        size_t m_capacity;
        std::unique_ptr<char[]> m_buf;
        char* m_cur;
    };

    bool Emitter::write(const Value& root, size_t base)
    {
        bool pretty = !m_indent.empty();
        if (!root.isContainer())
            return scalar(root);
        // The stack lives on the heap, so nesting depth costs memory here and not call stack.
        std::vector<Frame> stack;
        auto open = [&](const Value& c) {
            // An empty container is written at once as [] or {} and never gets a frame, so it
            // stays on one line in indented output and the loop below only sees containers with at
            // least one child.
            if (c.size() == 0) {
                if (!reserve(2))
                    return false;
                std::memcpy(m_cur, c.isArray() ? "[]" : "{}", 2);
                m_cur += 2;
                return true;
            }
            stack.push_back({ &c, 0 });
            return put(c.isArray() ? '[' : '{');
        };
        if (!open(root))
            return false;
        while (!stack.empty()) {
            Frame& f = stack.back();
            const Value& c = *f.container;
            if (f.next == c.size()) {
                // The closing bracket goes one level above the children, so the depth is taken
                // before the pop. With base 0, the root's children are at depth 1 and its bracket
                // at depth 0.
                size_t depth = base + stack.size() - 1;
                bool isArray = c.isArray();
                stack.pop_back();
                if ((pretty && !newline(depth)) || !put(isArray ? ']' : '}'))
                    return false;
                continue;
            }
            // The index is advanced before the child is opened, because opening pushes a frame and
            // may move the vector, after which f must not be used.
            uint32_t i = f.next++;
            if (i && !put(','))
                return false;
            if (pretty && !newline(base + stack.size()))
                return false;
            if (c.isObject()) {
                if (!quoted(c.keyAt(i).str()))
                    return false;
                // Two bytes cover the colon and the optional space, which are then stored without
                // further checks.
                if (!reserve(2))
                    return false;
                *m_cur++ = ':';
                if (pretty)
                    *m_cur++ = ' ';
            }
            const Value* child = &c.at(i);
            // Names are compared as stored, unescaped bytes and at every depth. The member's name
            // is already written by now; only its value is swapped.
            if (m_maskNames && c.isObject() && m_maskNames->contains(c.keyAt(i).str())) {
                child = m_replacement;
                ++m_masked;
            }
            if (!(child->isContainer() ? open(*child) : scalar(*child)))
                return false;
            if (full() && !flush())
                return false;
        }
        return true;
    }

    // How the elements of an array are laid out: as the elements of an array root between
    // "[" and "]" (each on a line of its own at depth 1 when indented), or each followed by
    // a line feed (JSON Lines, concatenated values).
    struct ElementLayout {
        std::string_view indent;
        bool lines = false;
    };

    // The separator before element i, then the element.
    bool writeElementAt(Emitter& out, const Value& element, uint64_t i, const ElementLayout& layout)
    {
        // i is the index in the whole array, not in a batch: only element 0 goes without a comma,
        // so a batch starting at element 500 begins with one and the batches can simply be joined.
        if (!layout.lines) {
            if (i && !out.raw(","))
                return false;
            if (!layout.indent.empty() && !(out.raw("\n") && out.raw(layout.indent)))
                return false;
            // Base 1 puts the element's own children at depth 2 and its closing bracket at depth
            // 1, as inside an array root.
            return out.write(element, 1);
        }
        return out.write(element, 0) && out.raw("\n");
    }

    // Elements of at most this many nodes are gathered into batches; a larger one is
    // written on its own, straight to the sink.
    constexpr uint64_t kStreamNodes = uint64_t(1) << 16;
    // Nodes per batch: a few hundred kilobytes of text for typical records.
    constexpr uint64_t kBatchNodes = uint64_t(1) << 14;

    // Writes the elements of `array` with `threads` threads: helpers serialise batches of
    // consecutive elements into strings while the calling thread hands the finished ones to
    // the sink in order (and writes the few very large elements itself, streamed). At most
    // a few batches wait at any time, so memory stays bounded whatever the array's size.
    bool writeElementsParallel(const Value& array, const ElementLayout& layout,
        const std::function<bool(std::string_view)>& sink, unsigned threads)
    {
        // Consecutive elements [begin, end). With `stream` set it is a single large element that
        // carries no text and only holds its place in the order.
        struct Batch {
            uint64_t begin = 0;
            uint64_t end = 0;
            bool stream = false;
            bool ready = false;
            std::string text;
        };
        const uint64_t n = array.size();
        // Two slots more than helpers, so a helper can go on while finished batches wait for the
        // sink.
        const size_t queue = size_t(threads) + 2;
        std::vector<Batch> ring(queue);
        std::mutex mutex;
        std::condition_variable work, ready;
        // All guarded by the mutex. Batch ids are handed out from `claimed` in element order, and
        // consumed <= claimed <= consumed + queue holds throughout.
        uint64_t nextElement = 0, claimed = 0, consumed = 0;
        bool stop = false;
        bool failed = false;
        // Strings already sent, kept with their capacity for the next batches.
        std::vector<std::string> spare;

        auto worker = [&] {
            Emitter out(nullptr, layout.indent, nullptr, 1 << 18);
            std::unique_lock lock(mutex);
            for (;;) {
                // The claim limit keeps unconsumed ids within a window of `queue`, so no two of
                // them share a slot of the ring. Without it a fast helper could overwrite a batch
                // that was not sent yet.
                work.wait(lock, [&] { return stop || nextElement >= n || claimed < consumed + queue; });
                if (stop || nextElement >= n)
                    return;
                // The id and the element range are taken under the same lock, which makes id order
                // equal element order.
                const uint64_t id = claimed++;
                Batch batch;
                batch.begin = nextElement;
                const Value& first = array.at(static_cast<uint32_t>(batch.begin));
                if (first.isContainer() && nodeSize(first) > kStreamNodes) {
                    batch.end = batch.begin + 1;
                    batch.stream = true;
                } else {
                    uint64_t nodes = 0;
                    uint64_t e = batch.begin;
                    // The first element already failed the size test above, so the batch takes at
                    // least one. The node limit is tested before adding, so a batch may overshoot:
                    // with 16383 nodes gathered, an element of 65536 still joins and gives 81919.
                    while (e < n && nodes < kBatchNodes) {
                        const Value& element = array.at(static_cast<uint32_t>(e));
                        const uint64_t size = nodeSize(element);
                        // A large element ends the batch in front of it and becomes a streamed
                        // batch at the next claim.
                        if (element.isContainer() && size > kStreamNodes)
                            break;
                        nodes += size;
                        ++e;
                    }
                    batch.end = e;
                }
                nextElement = batch.end;
                if (!batch.stream && !spare.empty()) {
                    batch.text = std::move(spare.back());
                    spare.pop_back();
                    batch.text.clear();
                }
                // Serialising runs without the lock; from here on the helper only touches its own
                // batch, its own emitter and the tree, which it reads.
                lock.unlock();
                try {
                    if (!batch.stream) {
                        if (batch.text.capacity() == 0)
                            batch.text.reserve(size_t(3) << 18);
                        out.retarget(&batch.text);
                        for (uint64_t i = batch.begin; i < batch.end; ++i)
                            writeElementAt(out, array.at(static_cast<uint32_t>(i)), i, layout);
                        // Moves the rest of the text into this batch before the emitter is pointed
                        // at another string. Results are not checked, because without a sink flush
                        // returns true.
                        out.flush();
                    }
                } catch (...) {
                    // An exception, such as a failed allocation, must not leave the thread
                    // function. It is turned into a flag that wakes the calling thread and ends
                    // the other helpers.
                    lock.lock();
                    failed = stop = true;
                    ready.notify_all();
                    work.notify_all();
                    return;
                }
                lock.lock();
                batch.ready = true;
                // The slot is free: the claim limit lets id in only after batch id - queue was
                // consumed.
                ring[id % queue] = std::move(batch);
                ready.notify_all();
            }
        };
        std::vector<std::thread> helpers;
        helpers.reserve(threads);
        for (unsigned t = 0; t < threads; ++t)
            helpers.emplace_back(worker);

        bool ok = true;
        for (uint64_t id = 0;; ++id) {
            std::unique_lock lock(mutex);
            Batch& slot = ring[id % queue];
            // The last condition ends the loop: all elements are claimed and no batch has this id.
            // While elements remain unclaimed, the calling thread has to wait even if the id was
            // not handed out yet.
            ready.wait(lock, [&] { return slot.ready || failed || (nextElement >= n && id >= claimed); });
            if (failed) {
                ok = false;
                break;
            }
            if (!slot.ready)
                break; // every element written
            Batch batch = std::move(slot);
            // Moving a bool leaves it as it was, so the flag is cleared by hand; otherwise the
            // batch that uses this slot next would look finished too early.
            slot.ready = false;
            ++consumed;
            work.notify_all();
            // The sink may be slow, so it is called without the lock and helpers keep claiming and
            // storing batches meanwhile.
            lock.unlock();
            if (batch.stream) {
                Emitter out(nullptr, layout.indent, &sink, 1 << 20);
                ok = writeElementAt(out, array.at(static_cast<uint32_t>(batch.begin)), batch.begin, layout)
                    && out.flush();
            } else {
                ok = sink(batch.text);
                std::lock_guard again(mutex);
                if (spare.size() < queue)
                    spare.push_back(std::move(batch.text));
            }
            if (!ok)
                break;
        }
        {
            // Set under the mutex so that a helper between testing its wait condition and falling
            // asleep cannot miss it. Reached on success, refusal and failure alike; a helper busy
            // with a batch finishes it first.
            std::lock_guard lock(mutex);
            stop = true;
        }
        work.notify_all();
        // The helpers use this function's locals by reference, so they must have ended before it
        // returns.
        for (std::thread& t : helpers)
            t.join();
        return ok;
    }

    // Whether an array is worth the helpers: a few batches at least.
    bool worthThreads(const Value& array, unsigned threads)
    {
        // 4 * kBatchNodes is 65536 nodes. The minimum of 64 elements keeps arrays of a few huge
        // elements on the single-threaded path, where there is little to share out.
        return threads > 1 && array.isArray() && array.size() >= 64 && nodeSize(array) >= 4 * kBatchNodes;
    }
} // namespace

void appendQuoted(std::string& out, std::string_view s)
{
    // Grows to the worst case first, so the escaping can write straight into the string, then cuts
    // back to what was used. `s` must not view `out`, since the resize can move its storage.
    size_t at = out.size();
    out.resize(at + 2 + 6 * s.size());
    char* end = writeQuoted(out.data() + at, s);
    out.resize(static_cast<size_t>(end - out.data()));
}

void writeJson(const Value& v, std::string_view indent, std::string& out)
{
    // A small buffer: callers write many small values one after another (lines, records),
    // and a buffer this size is taken from the heap, not mapped and unmapped per call.
    Emitter(&out, indent, nullptr, 16 << 10).run(v);
}

std::string toJson(const Value& v, std::string_view indent)
{
    std::string out;
    writeJson(v, indent, out);
    return out;
}

bool writeJson(const Value& v, std::string_view indent, const std::function<bool(std::string_view)>& sink,
    size_t chunkBytes, unsigned threads)
{
    // A chunk size of 0 becomes 1, since with 0 the buffer would count as full even when empty.
    // The threaded path chooses its own piece sizes and does not use chunkBytes.
    if (!worthThreads(v, threads))
        return Emitter(nullptr, indent, &sink, chunkBytes ? chunkBytes : 1).run(v);
    // The array is known to be non-empty here, so the line feed before the closing bracket is
    // right for indented output.
    return sink("[") && writeElementsParallel(v, ElementLayout { indent, false }, sink, threads)
        && sink(indent.empty() ? std::string_view("]") : std::string_view("\n]"));
}

std::string toJsonMasked(const Value& v, std::string_view indent, const std::vector<std::string>& names,
    const Value& replacement, uint64_t& replaced, const std::atomic<bool>* cancel, bool* cancelled)
{
    const std::unordered_set<std::string_view> set(names.begin(), names.end());
    std::string out;
    // Cancelling is noticed only when a piece is handed over, about once per MiB of output. The
    // piece is appended first, so a cancelled call returns the text written up to then.
    const std::function<bool(std::string_view)> sink = [&](std::string_view piece) {
        out.append(piece);
        return !(cancel && cancel->load(std::memory_order_relaxed));
    };
    Emitter emitter(nullptr, indent, &sink, 1 << 20);
    emitter.maskMembers(&set, &replacement);
    // The final flush asks the sink as well, so a cancel that arrives during the last piece is
    // reported although the text is complete.
    const bool finished = emitter.run(v);
    if (cancelled)
        *cancelled = !finished;
    replaced = emitter.masked();
    return out;
}

bool writeElementLines(
    const Value& array, std::string_view indent, const std::function<bool(std::string_view)>& sink, unsigned threads)
{
    if (worthThreads(array, threads))
        return writeElementsParallel(array, ElementLayout { indent, true }, sink, threads);
    constexpr size_t kGather = size_t(1) << 20;
    std::string gathered;
    for (const Value& element : array.elements()) {
        if (element.isContainer() && nodeSize(element) > kStreamNodes) {
            // Gathered text goes out first to keep the element order; the large element is then
            // streamed and never held in memory as one string.
            if ((!gathered.empty() && !sink(gathered)) || !writeJson(element, indent, sink) || !sink("\n"))
                return false;
            gathered.clear();
            continue;
        }
        // Appends to the gathered text; clear() usually keeps the capacity, so later rounds seldom
        // allocate.
        writeJson(element, indent, gathered);
        gathered += '\n';
        if (gathered.size() >= kGather) {
            if (!sink(gathered))
                return false;
            gathered.clear();
        }
    }
    return gathered.empty() || sink(gathered);
}

Result<std::string> jsonToJsonl(const Value* data)
{
    if (!data)
        return Error { "Keine Daten zum Exportieren" };
    std::string out;
    if (data->isArray()) {
        // No elements would give an empty string; a single line feed is returned instead.
        if (data->size() == 0)
            return std::string("\n");
        // The empty indent keeps each element on one line, since line feeds inside strings are
        // written as escapes. This sink never refuses, so the result can be ignored.
        writeElementLines(*data, {}, [&out](std::string_view piece) {
            out.append(piece);
            return true;
        });
        return out;
    }
    // Anything but an array becomes a single line.
    writeJson(*data, {}, out);
    out.push_back('\n');
    return out;
}

Result<std::string> jsonlToJson(std::string_view text, std::string_view indent)
{
    // A parse error is passed on unchanged, and no partial result is returned.
    auto parsed = parseNdjson(text);
    if (!parsed)
        return parsed.error();
    return toJson(parsed.value(), indent);
}

} // namespace voxtrel::core
