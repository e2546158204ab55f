#include "interface/editor/journal/model/editjournal.h"

#include "interface/core/patch/jsonpatch.h"
#include "interface/core/writer.h"

#include "common/journalframe.h"

#include <map>
#include <mutex>

namespace voxtrel::editor {

namespace {

    std::mutex g_operationsMutex;
    std::map<std::string, JournalOperation, std::less<>>& operations()
    {
        static std::map<std::string, JournalOperation, std::less<>> table;
        return table;
    }

    host::Json pathArgs(const std::string& path)
    {
        return host::Json(host::JsonObject { { "path", host::Json(path) } });
    }

    core::Error notApplicable(size_t entry, std::string_view why)
    {
        return core::Error { "Journal nicht anwendbar: Eintrag " + std::to_string(entry) + ": " + std::string(why) };
    }

} // namespace

EditJournal::EditJournal(HostCall call, std::string path, uint64_t lastSeq)
    : m_call(std::move(call))
    , m_path(std::move(path))
    , m_seq(lastSeq)
{
}

std::optional<std::string> EditJournal::appendLine(std::string line)
{
    auto result = m_call("journal_append",
        host::Json(host::JsonObject { { "path", host::Json(m_path) }, { "line", host::Json(std::move(line)) } }));
    if (result.isOk())
        return std::nullopt;
    m_failed = true;
    return result.error();
}

std::optional<std::string> EditJournal::append(core::JournalEntry entry)
{
    if (m_failed)
        return std::nullopt;
    entry.seq = ++m_seq;
    return appendLine(core::journalEntryLine(entry));
}

std::optional<std::string> EditJournal::appendLines(const std::vector<std::string_view>& lines, uint64_t lastSeq)
{
    for (std::string_view json : lines) {
        if (auto error = appendLine(journal::framedLine(json)))
            return error;
    }
    m_seq = std::max(m_seq, lastSeq);
    return std::nullopt;
}

void EditJournal::remove()
{
    m_failed = true;
    removeJournal(m_call, m_path);
}

std::optional<std::string> EditJournal::flush()
{
    auto result = m_call("journal_flush", pathArgs(m_path));
    if (result.isOk())
        return std::nullopt;
    return result.error();
}

void removeJournal(const HostCall& call, const std::string& path) { call("journal_remove", pathArgs(path)); }

void registerJournalOperation(const std::string& name, JournalOperation operation)
{
    std::lock_guard lock(g_operationsMutex);
    operations()[name] = std::move(operation);
}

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
                auto expected
                    = undoing ? core::invertPatch(stack.back().ops) : core::Result<core::Value>(stack.back().ops);
                step = expected && core::equals(expected.value(), e.ops);
            }
            if (step) {
                if (!(undoing ? doc.undo() : doc.redo()))
                    return notApplicable(n, undoing ? "Rückgängig nicht möglich" : "Wiederholen nicht möglich");
            } else if (e.ops.isNull()) {
                return notApplicable(n, "kein passender Schritt im Verlauf");
            } else if (e.ops.size() > 0 && !doc.replayOps(e.ops, &error)) {
                return notApplicable(n, error);
            }
            continue;
        }
        JournalOperation operation;
        {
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

std::string recoveredPatchText(const std::vector<core::JournalEntry>& entries, size_t* skipped)
{
    core::Value patch = core::Value::array();
    size_t named = 0;
    for (const core::JournalEntry& e : entries) {
        if (!e.ops.isArray()) {
            ++named; // an edit journaled by name, or the undo or redo of one
            continue;
        }
        for (const core::Value& op : e.ops.elements()) {
            const std::string_view kind = op.find("op") ? op.find("op")->str() : std::string_view();
            const core::Value* old = op.find("old");
            if (old && (kind == "replace" || kind == "remove")) {
                core::Value test = core::Value::object();
                test.define("op", core::Value::string("test"));
                test.define("path", *op.find("path"));
                test.define("value", *old);
                patch.push(std::move(test));
            }
            // Only the members RFC 6902 defines; the position hints are this program's.
            core::Value clean = core::Value::object();
            for (const char* member : { "op", "from", "path", "value" }) {
                if (const core::Value* v = op.find(member))
                    clean.define(member, *v);
            }
            patch.push(std::move(clean));
        }
    }
    if (skipped)
        *skipped = named;
    return core::toJson(patch, "  ") + "\n";
}

} // namespace voxtrel::editor
