/*
 * Keeps a document's edits as numbered lines in a journal behind the host, shrinks that journal
 * when it holds far more than its net change, and reads it back for recovery. append() writes a
 * line, counts it in the shared Estimate and may start a worker thread that runs
 * compactJournalFile(). That function reads through JournalReader, as recovery can, and has the
 * host replace the part it read. replayJournal() applies entries to a document, and the patch
 * functions turn them into JSON Patch text instead. The Estimate is shared with the worker, so its
 * mutex guards every later access.
 */
#include "interface/editor/journal/model/editjournal.h"

#include "interface/core/patch/jsonpatch.h"
#include "interface/core/writer.h"

#include "common/journalframe.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>

namespace voxtrel::editor {

namespace {

    std::mutex g_operationsMutex;
    // Built on first use, so that a registration made during static initialisation already finds a
    // constructed table.
    std::map<std::string, JournalOperation, std::less<>>& operations()
    {
        static std::map<std::string, JournalOperation, std::less<>> table;
        return table;
    }

    core::Error notApplicable(size_t entry, std::string_view why)
    {
        return core::Error { "Journal nicht anwendbar: Eintrag " + std::to_string(entry) + ": " + std::string(why) };
    }

} // namespace

namespace {

    // Operations per entry of a compacted journal. A replay keeps the last entries in the
    // undo history, so their size bounds what recovery holds beside the document.
    constexpr size_t kCompactedEntryOps = 64;

} // namespace

// What the journal holds against what its edits need: the bytes written, and the distinct
// places its value replacements reached, counted in a fixed bitmap (linear counting), so
// that the estimate costs the same at two million edits as at ten.
struct EditJournal::Estimate {
    // 8,388,608 bits, which take one mebibyte for each open journal however many edits it sees.
    static constexpr uint64_t kBits = uint64_t(1) << 23;

    // Guards the members below, which the editing side and the compaction worker both change.
    std::mutex mutex;
    uint64_t bytes = 0;
    std::vector<uint64_t> bits = std::vector<uint64_t>(kBits / 64);
    uint64_t setBits = 0;
    uint64_t replaceOps = 0;
    uint64_t replaceBytes = 0;
    uint64_t otherBytes = 0;
    uint64_t nextCheck = kCompactFrom;
    std::thread worker;
    bool running = false;

    // Bytes the journal would take as its net change.
    uint64_t net() const
    {
        // Also keeps the average per operation below from dividing by zero.
        if (replaceOps == 0)
            return otherBytes;
        const double zeros = double(kBits - setBits);
        // Linear counting: with half the bits still zero, the estimate is 0.693 times kBits, about
        // 5.8 million distinct places. A full bitmap would give the logarithm of zero, so the
        // plain number of operations is taken then.
        const double distinct = zeros <= 0 ? double(replaceOps) : -double(kBits) * std::log(zeros / double(kBits));
        const double perOp = double(replaceBytes) / double(replaceOps);
        // A thousand replacements of one path in 100,000 bytes average 100 bytes and count as
        // about one place, so they add about 100 bytes. The cap keeps an estimate that came out
        // too high from exceeding what was really written.
        return otherBytes + uint64_t(std::min(double(replaceBytes), distinct * perOp));
    }
};

// `lastSeq` and `bytes` let an existing journal be continued: the next entry gets `lastSeq` + 1,
// and the size check starts from what is already on disk.
EditJournal::EditJournal(HostCall call, std::string path, host::Json token, uint64_t lastSeq, uint64_t bytes)
    : m_call(std::move(call))
    , m_path(std::move(path))
    , m_token(std::move(token))
    , m_seq(lastSeq)
    , m_estimate(std::make_shared<Estimate>())
{
    m_estimate->bytes = bytes;
}

// A std::thread destroyed while still joinable ends the program, so the worker is joined before
// the Estimate that owns it can go.
EditJournal::~EditJournal() { waitForCompaction(); }

host::Json EditJournal::args() const
{
    return host::Json(host::JsonObject { { "path", host::Json(m_path) }, { "token", m_token } });
}

std::optional<std::string> EditJournal::appendLine(std::string line)
{
    auto result = m_call("journal_append",
        host::Json(host::JsonObject {
            { "path", host::Json(m_path) }, { "token", m_token }, { "line", host::Json(std::move(line)) } }));
    if (result.isOk())
        return std::nullopt;
    m_failed = true;
    return result.error();
}

std::optional<std::string> EditJournal::append(core::JournalEntry entry)
{
    // After a failed write further entries are dropped silently: the error is returned once, by
    // the call that met it, and nothing is written behind the gap.
    if (m_failed)
        return std::nullopt;
    entry.seq = ++m_seq;
    std::string line = core::journalEntryLine(entry);
    const size_t size = line.size();
    if (auto error = appendLine(std::move(line)))
        return error;
    account(entry, size);
    maybeCompact();
    return std::nullopt;
}

void EditJournal::account(const core::JournalEntry& entry, size_t lineBytes)
{
    Estimate& e = *m_estimate;
    std::lock_guard lock(e.mutex);
    e.bytes += lineBytes;
    // An undo or redo that carries its operations is counted like an ordinary edit, since it too
    // replaces values at paths.
    const bool plain = entry.operation.empty() || entry.operation == "undo" || entry.operation == "redo";
    bool replaces = plain && entry.ops.isArray() && entry.ops.size() > 0;
    if (replaces) {
        for (const core::Value& op : entry.ops.elements()) {
            const core::Value* kind = op.find("op");
            // One operation of another kind is enough to count the whole line under otherBytes,
            // which net() takes as not shrinkable.
            if (!kind || kind->str() != "replace" || !op.find("path")) {
                replaces = false;
                break;
            }
        }
    }
    if (!replaces) {
        e.otherBytes += lineBytes;
        return;
    }
    e.replaceOps += entry.ops.size();
    e.replaceBytes += lineBytes;
    for (const core::Value& op : entry.ops.elements()) {
        // The same path always reaches the same bit, so repeated edits of one value count once.
        // Different paths may share a bit, which the logarithm in net() allows for.
        const uint64_t bit = std::hash<std::string_view> {}(op.find("path")->str()) % Estimate::kBits;
        uint64_t& word = e.bits[bit / 64];
        const uint64_t mask = uint64_t(1) << (bit % 64);
        if (!(word & mask)) {
            word |= mask;
            ++e.setBits;
        }
    }
}

uint64_t EditJournal::bytes() const
{
    std::lock_guard lock(m_estimate->mutex);
    return m_estimate->bytes;
}

void EditJournal::maybeCompact()
{
    Estimate& e = *m_estimate;
    std::unique_lock lock(e.mutex);
    if (e.running || e.bytes < e.nextCheck || e.bytes < kCompactFrom)
        return;
    // Looked at again only after the journal grew by half: a journal of distinct edits,
    // which compaction cannot shrink, is not read again and again.
    e.nextCheck = e.bytes + e.bytes / 2;
    // With a net change of 10 MB, the journal must have grown beyond 30 MB before a worker is
    // started.
    if (e.bytes <= 3 * e.net())
        return;
    e.running = true;
    // Assigning to a joinable std::thread ends the program, so the finished worker is moved out
    // first. It is joined after the unlock, so that no one waits for the lock meanwhile.
    std::thread previous = std::move(e.worker);
    // Captures copies and the shared Estimate instead of `this`, so the thread touches no member
    // of the journal object.
    e.worker = std::thread([call = m_call, path = m_path, token = m_token, estimate = m_estimate] {
        auto done = compactJournalFile(call, path, token);
        std::lock_guard lock(estimate->mutex);
        // On failure the old size stays, and the lines below still run, so that a later append can
        // try again.
        if (done)
            estimate->bytes = done.value();
        // A journal of 100 MB after this is looked at again at 200 MB; a small one not before
        // kCompactFrom.
        estimate->nextCheck = std::max(kCompactFrom, estimate->bytes * 2);
        estimate->running = false;
    });
    lock.unlock();
    if (previous.joinable())
        previous.join();
}

void EditJournal::waitForCompaction()
{
    std::thread worker;
    {
        std::lock_guard lock(m_estimate->mutex);
        // Moved out under the lock but joined outside it: the worker takes the same lock to
        // finish, so joining while holding it would block both for good. A second call finds an
        // empty thread and returns at once.
        worker = std::move(m_estimate->worker);
    }
    if (worker.joinable())
        worker.join();
}

std::optional<std::string> EditJournal::compact()
{
    // Keeps the background worker's rewrite and this one from overlapping on the same file.
    waitForCompaction();
    auto done = compactJournalFile(m_call, m_path, m_token);
    if (!done)
        return done.error().message;
    std::lock_guard lock(m_estimate->mutex);
    m_estimate->bytes = done.value();
    return std::nullopt;
}

void EditJournal::remove()
{
    // Set first, so that append() writes nothing from here on; the wait then sees to it that no
    // background rewrite is still under way when the journal is removed.
    m_failed = true;
    waitForCompaction();
    m_call("journal_remove", args());
}

std::optional<std::string> EditJournal::flush()
{
    auto result = m_call("journal_flush", args());
    if (result.isOk())
        return std::nullopt;
    return result.error();
}

// Gives 0 for a missing, negative or differently typed member alike; JournalReader::next() takes
// such a 0 as no progress and ends.
uint64_t replyNumber(const host::Json& json, std::string_view name)
{
    const host::Json* v = json.find(name);
    if (v && v->type() == host::Json::Type::UInt)
        return v->toUInt();
    if (v && v->type() == host::Json::Type::Int && v->toInt() > 0)
        return static_cast<uint64_t>(v->toInt());
    return 0;
}

// Reads the journal to its end, reduces the entries to their net change and hands the host the new
// text together with the number of bytes it stands for. Returns the journal's size as far as
// known: the host's figure after a rewrite, else the bytes read when it was left as it is.
core::Result<uint64_t> compactJournalFile(const HostCall& call, const std::string& path, const host::Json& token)
{
    auto flushed
        = call("journal_flush", host::Json(host::JsonObject { { "path", host::Json(path) }, { "token", token } }));
    if (!flushed.isOk())
        return core::Error { flushed.error() };
    JournalReader reader(call, path);
    core::JournalCompactor compactor;
    uint64_t lastSeq = 0;
    while (!reader.done()) {
        auto entries = reader.next();
        if (!entries)
            return entries.error();
        for (const core::JournalEntry& entry : entries.value()) {
            lastSeq = entry.seq;
            compactor.add(entry);
        }
    }
    // The host gets this offset with the rewrite, as the extent the new text replaces; lines
    // appended after the last read lie beyond it.
    const uint64_t read = reader.offset();
    std::vector<core::JournalEntry> net = compactor.finish(kCompactedEntryOps);
    // The entries after the compacted ones keep their numbers, which must stay above.
    if (net.size() > lastSeq || reader.header().empty())
        return read;
    std::string text = journal::framedLine(reader.header());
    for (const core::JournalEntry& entry : net)
        text += core::journalEntryLine(entry);
    // For 1000 bytes read the limit is 750: a text of 750 bytes or more leaves the file alone, one
    // of 749 is written.
    if (text.size() >= read - read / 4)
        return read; // not worth a rewrite
    auto rewritten = call("journal_rewrite",
        host::Json(host::JsonObject { { "path", host::Json(path) }, { "token", token },
            { "text", host::Json(std::move(text)) }, { "bytes", host::Json(read) } }));
    if (!rewritten.isOk())
        return core::Error { rewritten.error() };
    if (rewritten.reply().kind() == host::Reply::Kind::Json)
        return replyNumber(rewritten.reply().json(), "bytes");
    return read;
}

JournalReader::JournalReader(HostCall call, std::string path, size_t chunkBytes)
    : m_call(std::move(call))
    , m_path(std::move(path))
    , m_chunk(chunkBytes)
{
}

// Reads one chunk from the current offset and returns its entries; callers repeat it until done().
// The header line is kept aside, so a chunk may yield fewer entries than lines.
core::Result<std::vector<core::JournalEntry>> JournalReader::next()
{
    // Describes the current chunk only: one framed length, line feed included, for each line
    // handed to the parser.
    m_lineBytes.clear();
    if (m_done)
        return std::vector<core::JournalEntry> {};
    auto r = m_call("journal_read",
        host::Json(host::JsonObject { { "path", host::Json(m_path) }, { "offset", host::Json(m_offset) },
            { "max", host::Json(uint64_t(m_chunk)) } }));
    if (!r.isOk())
        return core::Error { r.error() };
    if (r.reply().kind() != host::Reply::Kind::Json)
        return core::Error { "Journal beschädigt" };
    const host::Json& reply = r.reply().json();
    const host::Json* text = reply.find("text");
    const host::Json* end = reply.find("end");
    if (!text || !text->isString())
        return core::Error { "Journal beschädigt" };
    const uint64_t next = replyNumber(reply, "next");
    // An offset that does not advance also ends the reading, since a caller looping until done()
    // would otherwise never stop.
    m_done = (end && end->isBool() && end->toBool()) || next <= m_offset;
    m_offset = std::max(m_offset, next);
    std::vector<std::string_view> lines;
    // A view into the reply, as are the lines cut from it, so `r` must live until the entries are
    // parsed below.
    std::string_view rest = text->toString();
    while (!rest.empty()) {
        const size_t feed = rest.find('\n');
        if (feed == std::string_view::npos)
            break; // the host gives whole lines only
        const std::string_view line = rest.substr(0, feed + 1);
        rest.remove_prefix(feed + 1);
        if (!journal::isFramedLine(line))
            return core::Error { "Journal beschädigt: Zeile " + std::to_string(m_line) + ": Prüfsumme falsch" };
        // Cuts the 17 characters in front and the line feed at the end: a line of 50 bytes leaves
        // 32 of JSON. It relies on the frame check above, as a line shorter than 18 would make the
        // length wrap around.
        const std::string_view json = line.substr(17, line.size() - 18);
        if (m_line == 1 && m_header.empty()) {
            m_header = std::string(json);
            ++m_line;
            continue;
        }
        lines.push_back(json);
        m_lineBytes.push_back(line.size());
    }
    // `m_line` is the number of the first entry line in this chunk: after the header it is 2, and
    // three entries move it to 5 for the next chunk.
    auto entries = core::readJournalEntries(lines, m_line);
    m_line += lines.size();
    return entries;
}

bool removeJournal(const HostCall& call, const std::string& path)
{
    // Token 0: the journal left on disk, which no session of this process holds.
    return call("journal_remove",
        host::Json(host::JsonObject { { "path", host::Json(path) }, { "token", host::Json(uint64_t(0)) } }))
        .isOk();
}

// Registering a name again replaces its earlier operation.
void registerJournalOperation(const std::string& name, JournalOperation operation)
{
    std::lock_guard lock(g_operationsMutex);
    operations()[name] = std::move(operation);
}

// Applies the entries in order and stops at the first that fails or at a cancel; the entries
// before it stay applied, so the caller must not take the document as untouched on error.
core::Status replayJournal(EditDocument& doc, const std::vector<core::JournalEntry>& entries,
    const std::function<void(size_t, size_t)>& progress, const std::atomic<bool>* cancel)
{
    for (size_t i = 0; i < entries.size(); ++i) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            return core::Error { "Abgebrochen" };
        if (progress && i % 256 == 0)
            progress(i, entries.size());
        const core::JournalEntry& e = entries[i];
        const size_t n = i + 1;
        std::string error;
        if (e.operation.empty()) {
            // An entry without operations changes nothing and is passed over without an error.
            if (e.ops.isArray() && e.ops.size() > 0 && !doc.replayOps(e.ops, &error))
                return notApplicable(n, error);
            continue;
        }
        if (e.operation == "undo" || e.operation == "redo") {
            const bool undoing = e.operation == "undo";
            const auto& stack = undoing ? doc.undoStack() : doc.redoStack();
            // The history steps when its next entry is the change named: always for a change
            // journaled by name (null operations), else when its operations are these.
            bool step = !stack.empty() && e.ops.isNull();
            if (!stack.empty() && e.ops.isArray() && stack.back().ops.isArray()) {
                // The history holds the change in its forward form, while the journal holds what
                // an undo did. For a change from 1 to 2 the undo is journaled as 2 to 1, so the
                // forward form is inverted before the two are compared; a redo compares directly.
                auto expected
                    = undoing ? core::invertPatch(stack.back().ops) : core::Result<core::Value>(stack.back().ops);
                step = expected && core::equals(expected.value(), e.ops);
            }
            // A change made by name, undone or redone as the data it put back: when the
            // history holds that change, it steps, so that it stays the editor's history.
            step = step || doc.nextStepRestores(undoing, e.ops);
            if (step) {
                if (!(undoing ? doc.undo() : doc.redo()))
                    return notApplicable(n, undoing ? "Rückgängig nicht möglich" : "Wiederholen nicht möglich");
            } else if (e.ops.isNull()) {
                // With neither a matching step nor operations of its own, the entry has nothing to
                // apply.
                return notApplicable(n, "kein passender Schritt im Verlauf");
            } else if (e.ops.size() > 0 && !doc.replayOps(e.ops, &error)) {
                // No step matched, but the entry carries its data, so it is applied as an ordinary
                // change.
                return notApplicable(n, error);
            }
            continue;
        }
        JournalOperation operation;
        {
            // The operation is copied under the lock and run after it, so that a long one does not
            // hold up registrations.
            std::lock_guard lock(g_operationsMutex);
            auto it = operations().find(e.operation);
            if (it != operations().end())
                operation = it->second;
        }
        if (!operation)
            return notApplicable(n, "unbekannte Operation \"" + e.operation + "\"");
        if (auto status = operation(doc, e.params); !status)
            return notApplicable(n, status.error().message);
    }
    if (progress)
        progress(entries.size(), entries.size());
    return core::Ok {};
}

// Writes the list's elements without its brackets. `first` and `skipped` belong to the caller and
// carry over between calls, so that a journal can be converted in portions with the commas still
// right.
void appendRecoveredPatch(
    std::string& out, const std::vector<core::JournalEntry>& entries, size_t& skipped, bool& first)
{
    auto put = [&](const core::Value& op) {
        if (!first)
            out += ",\n";
        first = false;
        core::writeJson(op, {}, out);
    };
    for (const core::JournalEntry& e : entries) {
        if (!e.ops.isArray()) {
            ++skipped; // an edit journaled by name, or the undo or redo of one
            continue;
        }
        for (const core::Value& op : e.ops.elements()) {
            const std::string_view kind = op.find("op") ? op.find("op")->str() : std::string_view();
            const core::Value* old = op.find("old");
            // A replacement of 1 by 2 at /a becomes a test for 1 at /a, then the replacement. RFC
            // 6902 makes a failed test fail the whole patch, so it does not apply to a document
            // with other values there.
            if (old && (kind == "replace" || kind == "remove")) {
                core::Value test = core::Value::object();
                test.define("op", core::Value::string("test"));
                test.define("path", *op.find("path"));
                test.define("value", *old);
                put(test);
            }
            // Only the members RFC 6902 defines; the position hints are this program's.
            core::Value clean = core::Value::object();
            for (const char* member : { "op", "from", "path", "value" }) {
                if (const core::Value* v = op.find(member))
                    clean.define(member, *v);
            }
            put(clean);
        }
    }
}

// With no usable entry the text is still a valid, empty JSON array. `skipped` may be null when the
// caller does not need the count.
std::string recoveredPatchText(const std::vector<core::JournalEntry>& entries, size_t* skipped)
{
    std::string out = "[\n";
    size_t named = 0;
    bool first = true;
    appendRecoveredPatch(out, entries, named, first);
    out += "\n]\n";
    if (skipped)
        *skipped = named;
    return out;
}

} // namespace voxtrel::editor
