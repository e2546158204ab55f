// What the edit observer reports for the journal: for every kind of edit, undo and redo,
// the entries written as journal text after all edits were made, read back and replayed
// on a fresh copy of the original give the edited document exactly (values and member
// order); the replayed document's own undo and redo walk back and forth through them.

#include "host/host.h"
#include "host/journal/journalstore.h"
#include "interface/core/journal/journal.h"
#include "interface/core/parser.h"
#include "interface/core/patch/jsonpatch.h"
#include "interface/core/subtreesizes.h"
#include "interface/core/writer.h"
#include "interface/editor/document/model/editdocument.h"
#include "interface/editor/journal/model/editjournal.h"
#include "interface/editor/journal/model/journalrecovery.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>

using namespace voxtrel;
using editor::EditDocument;

namespace {

core::Value parsed(std::string_view text)
{
    auto r = core::parseJson(text);
    EXPECT_TRUE(r.ok()) << text;
    return r.ok() ? r.value() : core::Value();
}

EditDocument load(std::string_view text)
{
    EditDocument doc;
    doc.reset(parsed(text));
    return doc;
}

std::string dump(const EditDocument& doc) { return core::toJson(*doc.root()); }

struct Journaled {
    EditDocument doc;
    std::vector<core::JournalEntry> entries;

    explicit Journaled(std::string_view text)
        : doc(load(text))
    {
        doc.setEditObserver([this](const core::JournalEntry& e) { entries.push_back(e); });
    }
    // The entries as a journal's text would give them back, serialised only now: a value
    // an entry held by reference and a later edit changed would show here.
    std::vector<core::JournalEntry> readBack() const
    {
        std::string text = core::journalHeaderLine({ "/tmp/doc.json", 1, 2, "00" });
        for (size_t i = 0; i < entries.size(); ++i) {
            core::JournalEntry e = entries[i];
            e.seq = i + 1;
            text += core::journalEntryLine(e);
        }
        auto read = core::readJournal(text);
        EXPECT_TRUE(read) << read.error().message;
        return read ? read.value().entries : std::vector<core::JournalEntry> {};
    }
};

using T = EditDocument::NewType;
struct Case {
    const char* name;
    const char* before;
    std::function<bool(EditDocument&)> edit;
};

const char* kRecords = R"({"r":{"a":1,"b":{"x":[1,2]},"c":"s","7":null},"l":[[1],[2],[3]],"n":12345678901234567890})";

const Case kCases[] = {
    { "set a string", kRecords, [](EditDocument& d) { return d.commitValueEdit("root.r.c", "neu\n").changed; } },
    { "set an exact number", kRecords,
        [](EditDocument& d) { return d.commitValueEdit("root.n", "98765432109876543210").changed; } },
    { "rename", kRecords, [](EditDocument& d) { return d.renameKey("root.r.a", "z"); } },
    { "rename to an index name", kRecords, [](EditDocument& d) { return d.renameKey("root.r.c", "3"); } },
    { "rename, undo", kRecords, [](EditDocument& d) { return d.renameKey("root.r.a", "z") && d.undo(); } },
    { "delete a member, undo", kRecords, [](EditDocument& d) { return d.remove("root.r.b") && d.undo(); } },
    { "delete an element", kRecords, [](EditDocument& d) { return d.remove("root.l[1]"); } },
    { "duplicate element and member", kRecords,
        [](EditDocument& d) {
            return d.duplicate("root.l[0]") && d.duplicate("root.r.b") && d.duplicate("root.r.b");
        } },
    { "change type, then fill it", kRecords,
        [](EditDocument& d) {
            return d.changeType("root.r.c", T::Object) && d.addChild("root.r.c") && d.addChild("root.r.c")
                && d.renameKey("root.r.c.new_property", "k") && d.changeType("root.l", T::Array)
                && d.addChild("root.l");
        } },
    { "insert", kRecords, [](EditDocument& d) { return d.addChild("root.l[2]") && d.addChild("root.r"); } },
    { "move to a later sibling of an array", kRecords,
        [](EditDocument& d) { return d.move("root.l[0]", "root.l[2]"); } },
    { "move to an earlier sibling", kRecords, [](EditDocument& d) { return d.move("root.l[2]", "root.l[0]"); } },
    { "move a member into its own parent", kRecords, [](EditDocument& d) { return d.move("root.r.a", "root.r"); } },
    { "move between objects and arrays", kRecords,
        [](EditDocument& d) { return d.move("root.r.b", "root.l[1]") && d.move("root.l[0]", "root.r"); } },
    { "move, undo, redo", kRecords,
        [](EditDocument& d) { return d.move("root.r.a", "root.l[1]") && d.undo() && d.redo(); } },
    { "edits undone and redone", kRecords,
        [](EditDocument& d) {
            return d.commitValueEdit("root.r.a", "5").changed && d.remove("root.r.c") && d.addChild("root.r.b.x")
                && d.undo() && d.undo() && d.redo() && d.commitValueEdit("root.r.a", "6").changed && d.undo()
                && d.undo();
        } },
    { "several primitives as one change", kRecords,
        [](EditDocument& d) {
            EditDocument::RecordScope scope(d);
            d.saveUndoState("root");
            return d.setValueAtPath("root.r.c", core::Value::string("x"))
                && d.setValueAtPath("root.l[3]", parsed("[9]")) && d.deleteAtPath("root.r.a");
        } },
    { "a container set whole, then changed", kRecords,
        [](EditDocument& d) {
            d.saveUndoState("root.r");
            return d.setValueAtPath("root.r.b", parsed(R"({"k":[1]})")) && d.addChild("root.r.b.k")
                && d.renameKey("root.r.b.k", "m");
        } },
    { "the document replaced", "[1,2]",
        [](EditDocument& d) {
            d.saveUndoState("root");
            return d.setValueAtPath("root", parsed(R"({"a":[]})")) && d.addChild("root.a");
        } },
};

TEST(EditJournal, ReplayedEntriesGiveTheEditedDocument)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Journaled original(c.before);
        ASSERT_TRUE(c.edit(original.doc));
        const std::string edited = dump(original.doc);
        const auto entries = original.readBack();
        ASSERT_FALSE(entries.empty());

        // Through the editor: one undo entry per journal entry.
        EditDocument replay = load(c.before);
        std::vector<std::string> states { dump(replay) };
        for (const core::JournalEntry& e : entries) {
            ASSERT_TRUE(e.ops.isArray()) << e.operation;
            std::string error;
            ASSERT_TRUE(replay.replayOps(e.ops, &error)) << error;
            states.push_back(dump(replay));
        }
        EXPECT_EQ(dump(replay), edited);
        EXPECT_TRUE(core::equals(*replay.root(), *original.doc.root()));
        EXPECT_TRUE(replay.isModified());

        // As plain patches, by any applier of this format.
        core::Value plain = parsed(c.before);
        for (const core::JournalEntry& e : entries)
            ASSERT_TRUE(core::applyPatchInPlace(plain, e.ops));
        EXPECT_EQ(core::toJson(plain), edited);

        // Undo after the replay walks back through every state, redo forward again.
        const size_t steps = std::min(entries.size(), EditDocument::kMaxUndo);
        for (size_t i = 0; i < steps; ++i) {
            ASSERT_TRUE(replay.undo());
            EXPECT_EQ(dump(replay), states[states.size() - 2 - i]);
        }
        for (size_t i = 0; i < steps; ++i)
            ASSERT_TRUE(replay.redo());
        EXPECT_EQ(dump(replay), edited);
    }
}

TEST(EditJournal, OneEntryPerChange)
{
    Journaled j(kRecords);
    ASSERT_TRUE(j.doc.remove("root.r.a"));
    ASSERT_TRUE(j.doc.undo());
    ASSERT_TRUE(j.doc.redo());
    {
        EditDocument::RecordScope scope(j.doc);
        j.doc.saveUndoState("root.r");
        j.doc.setValueAtPath("root.r.c", core::Value::number(1));
        j.doc.setValueAtPath("root.r.d", core::Value::number(2));
        EXPECT_EQ(j.entries.size(), 3u); // reported when the scope ends
    }
    ASSERT_EQ(j.entries.size(), 4u);
    auto text = [](const core::JournalEntry& e) { return e.operation + " " + core::toJson(e.ops); };
    EXPECT_EQ(text(j.entries[0]), R"( [{"op":"remove","path":"/r/a","old":1,"oldIndex":1}])");
    EXPECT_EQ(text(j.entries[1]), R"(undo [{"op":"add","path":"/r/a","value":1,"index":1}])");
    EXPECT_EQ(text(j.entries[2]), R"(redo [{"op":"remove","path":"/r/a","old":1,"oldIndex":1}])");
    EXPECT_EQ(text(j.entries[3]),
        R"( [{"op":"replace","path":"/r/c","value":1,"old":"s"},{"op":"add","path":"/r/d","value":2}])");
    // Undo of that change reports the inverse of both operations.
    ASSERT_TRUE(j.doc.undo());
    EXPECT_EQ(text(j.entries[4]),
        R"(undo [{"op":"remove","path":"/r/d","old":2},{"op":"replace","path":"/r/c","value":"s","old":1}])");
}

TEST(EditJournal, OperationsRecordedByName)
{
    Journaled j(kRecords);
    const bool changed = j.doc.recordOperation("replaceAll", parsed(R"({"term":"s","by":"t"})"), [](EditDocument& d) {
        d.saveUndoState("root");
        return d.setValueAtPath("root.r.c", core::Value::string("t"));
    });
    ASSERT_TRUE(changed);
    ASSERT_TRUE(j.doc.undo());
    ASSERT_EQ(j.entries.size(), 2u);
    EXPECT_EQ(j.entries[0].operation, "replaceAll");
    EXPECT_TRUE(j.entries[0].ops.isNull());
    EXPECT_EQ(core::toJson(j.entries[0].params), R"({"term":"s","by":"t"})");
    // Its undo is journaled as the data it puts back.
    EXPECT_EQ(j.entries[1].operation, "undo");
    EXPECT_EQ(core::toJson(j.entries[1].ops),
        R"([{"op":"replace","path":"","value":)" + core::toJson(parsed(kRecords))
            + R"(,"old":{"r":{"7":null,"a":1,"b":{"x":[1,2]},"c":"t"},"l":[[1],[2],[3]],"n":12345678901234567890}}])");
    // An edit that changes nothing reports nothing.
    EXPECT_FALSE(j.doc.recordOperation("noop", core::Value(), [](EditDocument&) { return false; }));
    EXPECT_EQ(j.entries.size(), 2u);
}

// The journal begins afresh when the document is saved, but the history outlives that: an
// edit made by name before the save is undone and redone after it. Those entries replay on
// the file as saved.
TEST(EditJournal, UndoOfAnEditByNameFromBeforeTheJournalReplays)
{
    for (const char* container : { "root", "root.r" }) {
        EditDocument doc = load(kRecords);
        ASSERT_TRUE(doc.recordOperation("replaceAll", core::Value(), [container](EditDocument& d) {
            d.saveUndoState(container);
            return d.setValueAtPath("root.r.c", core::Value::string("t"));
        }));
        const std::string saved = dump(doc);
        std::vector<core::JournalEntry> entries;
        doc.setEditObserver([&](const core::JournalEntry& e) { entries.push_back(e); });
        ASSERT_TRUE(doc.undo() && doc.redo() && doc.undo());
        ASSERT_TRUE(doc.commitValueEdit("root.r.a", "2").changed);
        ASSERT_TRUE(doc.undo() && doc.redo());
        EditDocument replay = load(saved);
        ASSERT_TRUE(editor::replayJournal(replay, entries)) << container;
        EXPECT_EQ(dump(replay), dump(doc)) << container;
    }
}

TEST(EditJournal, ReplayChecksTheValuesItTakesOut)
{
    // A journal replayed onto other content stops at the first recorded value that differs,
    // applying nothing of the entry.
    const char* cases[][2] = {
        { R"([{"op":"replace","path":"/r/a","value":5,"old":2}])", "Test fehlgeschlagen: /r/a" },
        { R"([{"op":"replace","path":"/r/c","value":1,"old":"s"},{"op":"remove","path":"/l/0","old":[9]}])",
            "Test fehlgeschlagen: /l/0" },
        { R"([{"op":"add","path":"/r/c","value":1,"old":"x"}])", "Test fehlgeschlagen: /r/c" },
    };
    for (const auto& [ops, error] : cases) {
        EditDocument doc = load(kRecords);
        std::string why;
        EXPECT_FALSE(doc.replayOps(parsed(ops), &why)) << ops;
        EXPECT_EQ(why, error);
        EXPECT_EQ(dump(doc), core::toJson(parsed(kRecords)));
        EXPECT_TRUE(doc.undoStack().empty());
    }
    EditDocument doc = load(kRecords);
    EXPECT_TRUE(doc.replayOps(parsed(R"([{"op":"replace","path":"/r/a","value":5,"old":1}])")));
}

TEST(EditJournal, APatchOfDeepValuesCostsTheirSize)
{
    // Indented, a value 200,000 levels deep took gigabytes; compact, it takes its own size.
    const size_t depth = 200000;
    const core::Value deep = parsed(std::string(depth, '[') + std::string(depth, ']'));
    core::JournalEntry entry { 1, core::Value::array(), {}, core::Value() };
    core::Value op = parsed(R"({"op":"replace","path":"/r/a","old":1})");
    op.define("value", deep);
    entry.ops.push(op);
    size_t skipped = 0;
    const std::string text = editor::recoveredPatchText({ entry }, &skipped);
    EXPECT_LT(text.size(), 2 * depth + 200);
    EXPECT_EQ(skipped, 0u);
    auto read = core::parseJson(text);
    ASSERT_TRUE(read);
    EXPECT_EQ(read.value().size(), 2u); // the test of the old value, then the replace
}

TEST(EditJournal, ReplayThatDoesNotApplyChangesNothing)
{
    Journaled j(kRecords);
    ASSERT_TRUE(j.doc.remove("root.r.a"));
    const std::string before = dump(j.doc);
    const size_t undo = j.doc.undoStack().size();
    std::string error;
    EXPECT_FALSE(j.doc.replayOps(
        parsed(R"([{"op":"remove","path":"/r/b"},{"op":"replace","path":"/r/zz","value":1}])"), &error));
    EXPECT_EQ(error, "Pfad nicht gefunden: /r/zz");
    EXPECT_EQ(dump(j.doc), before);
    EXPECT_EQ(j.doc.undoStack().size(), undo);
    EXPECT_EQ(j.entries.size(), 1u);
    // A replay that applies is reported as one entry, as it was journaled.
    ASSERT_TRUE(j.doc.replayOps(parsed(R"([{"op":"remove","path":"/r/b"},{"op":"remove","path":"/r/c"}])")));
    ASSERT_EQ(j.entries.size(), 2u);
    EXPECT_EQ(core::toJson(j.entries[1].ops),
        R"([{"op":"remove","path":"/r/b","old":{"x":[1,2]},"oldIndex":1},{"op":"remove","path":"/r/c","old":"s","oldIndex":1}])");
    EXPECT_TRUE(j.doc.redo() == false && j.doc.undo()); // the history is intact
}

// The tree's size annotations, refreshed along the slots a replayed change reports, agree
// with a full recount, for the replay itself and for its undo and redo.
TEST(EditJournal, ReplayedChangesReportTheirSlots)
{
    std::string text = "[";
    for (int i = 0; i < 12; ++i)
        text += std::string(i ? "," : "") + R"({"id":)" + std::to_string(i)
            + R"(,"tags":["a",{"b":[1,2]}],"geo":{"x":{"y":{"z":1}}}})";
    text += "]";
    Journaled original(text);
    EditDocument& d = original.doc;
    ASSERT_TRUE(d.commitValueEdit("root[3].id", "99").changed);
    ASSERT_TRUE(d.setValueAtPath("root[5].geo.x.y.z", parsed("[[[1]]]")));
    ASSERT_TRUE(d.changeType("root[5].geo.x", T::Null));
    ASSERT_TRUE(d.addChild("root[7].tags"));
    ASSERT_TRUE(d.remove("root[9].tags[1]"));
    ASSERT_TRUE(d.renameKey("root[2].geo", "where"));
    ASSERT_TRUE(d.duplicate("root[1].tags"));
    ASSERT_TRUE(d.move("root[0]", "root[6].tags"));
    ASSERT_TRUE(d.move("root[4].geo", "root[1].tags"));
    ASSERT_TRUE(d.remove("root[2]"));

    auto lists = [](const core::Value& root) {
        std::vector<std::vector<uint64_t>> out;
        std::vector<core::Value> stack { root };
        while (!stack.empty()) {
            core::Value v = stack.back();
            stack.pop_back();
            if (!v.isContainer())
                continue;
            out.push_back(core::nodeDepths(v));
            for (uint32_t i = v.size(); i-- > 0;)
                stack.push_back(v.at(i));
        }
        return out;
    };
    EditDocument replay = load(text);
    core::computeSubtreeSizes(*replay.root());
    replay.clearMetadataDirty();
    auto check = [&](const char* step, size_t i) {
        ASSERT_TRUE(replay.changedSlots()) << step << " " << i; // known slots, not a whole recount
        core::refreshSubtreeSizes(*replay.root(), *replay.changedSlots());
        replay.clearMetadataDirty();
        const core::Value recount = core::deepCopy(*replay.root());
        core::computeSubtreeSizes(recount);
        EXPECT_EQ(lists(*replay.root()), lists(recount)) << step << " " << i;
    };
    const auto entries = original.readBack();
    for (size_t i = 0; i < entries.size(); ++i) {
        ASSERT_TRUE(replay.replayOps(entries[i].ops));
        check("replay", i);
    }
    EXPECT_EQ(dump(replay), dump(d));
    for (size_t i = 0; i < entries.size(); ++i) {
        ASSERT_TRUE(replay.undo());
        check("undo", i);
    }
    EXPECT_EQ(dump(replay), core::toJson(parsed(text)));
    for (size_t i = 0; i < entries.size(); ++i) {
        ASSERT_TRUE(replay.redo());
        check("redo", i);
    }
}

struct HostJournal {
    QTemporaryDir dir;
    std::string source;
    std::unique_ptr<host::Host> host;
    editor::HostCall call;

    explicit HostJournal(std::string_view text)
    {
        ::setenv("VOXTREL_JOURNAL_DIR", (dir.path().toStdString() + "/journal").c_str(), 1);
        source = dir.path().toStdString() + "/Bestellungen \"2024\"\t€.json";
        std::ofstream(source, std::ios::binary) << text;
        host = std::make_unique<host::Host>(std::vector<std::string> { "test" }, nullptr);
        call = [this](std::string_view name, host::Json args) { return host->call(name, std::move(args)); };
    }
    ~HostJournal() { ::unsetenv("VOXTREL_JOURNAL_DIR"); }
    QString path() const { return QString::fromStdString(source); }
    // The journal's entries replayed onto the file, read back in chunks of `chunk` bytes.
    std::string replayed(size_t chunk)
    {
        editor::JournalReader reader(call, source, chunk);
        EditDocument replay = load(kRecords);
        while (!reader.done()) {
            auto entries = reader.next();
            EXPECT_TRUE(entries) << entries.error().message;
            if (!entries || !editor::replayJournal(replay, entries.value()))
                return "not replayed";
        }
        return dump(replay);
    }
};

// The host writes the header with its own JSON writer and the lines the core made; the
// core reads what the host finds back and agrees on the source, and the edits replay.
TEST(EditJournal, ThroughTheHostsJournal)
{
    HostJournal h(kRecords);
    auto journal = editor::beginJournal(h.call, h.path());
    ASSERT_TRUE(journal);
    Journaled j(kRecords);
    j.doc.setEditObserver([&](const core::JournalEntry& e) { EXPECT_EQ(journal->append(e), std::nullopt); });
    ASSERT_TRUE(j.doc.renameKey("root.r.a", "ä \"x\""));
    ASSERT_TRUE(j.doc.move("root.l[0]", "root.r"));
    ASSERT_TRUE(j.doc.undo());
    ASSERT_TRUE(j.doc.commitValueEdit("root.n", "1.5e300").changed);
    ASSERT_EQ(journal->flush(), std::nullopt);

    const editor::JournalFound found = editor::findJournal(h.call, h.path());
    EXPECT_TRUE(found.matches);
    EXPECT_EQ(found.source.path, h.source);
    EXPECT_TRUE(found.source.ctimeNs.has_value());
    EXPECT_EQ(found.entries, 4u);
    EXPECT_EQ(found.lastSeq, 4u);
    EXPECT_TRUE(editor::journalSourceIs(h.call, h.path(), found.source));
    // Read back whole and in pieces smaller than a line.
    EXPECT_EQ(h.replayed(4u << 20), dump(j.doc));
    EXPECT_EQ(h.replayed(16), dump(j.doc));

    // Another session began the file's journal since: the first one's removal leaves it.
    auto second = editor::beginJournal(h.call, h.path());
    ASSERT_TRUE(second);
    journal->remove();
    EXPECT_TRUE(QFileInfo::exists(
        QString::fromStdString(host::journal::journalFileFor(host::journal::journalFolder(), h.source))));
    EXPECT_FALSE(editor::removeJournal(h.call, h.source)); // held by a session
    second->remove();
    EXPECT_FALSE(QFileInfo::exists(
        QString::fromStdString(host::journal::journalFileFor(host::journal::journalFolder(), h.source))));
}

TEST(EditJournal, AJournalOfOneValueEditedAgainAndAgainCompactsToItsNetChange)
{
    HostJournal h(kRecords);
    auto journal = editor::beginJournal(h.call, h.path());
    ASSERT_TRUE(journal);
    Journaled j(kRecords);
    j.doc.setEditObserver([&](const core::JournalEntry& e) { EXPECT_EQ(journal->append(e), std::nullopt); });
    for (int i = 0; i < 2000; ++i) {
        ASSERT_TRUE(j.doc.commitValueEdit(i % 2 ? "root.r.a" : "root.r.c", std::to_string(i + 1000)).changed);
        if (i == 1000)
            ASSERT_TRUE(j.doc.addChild("root.l")); // an insertion between the runs
    }
    ASSERT_EQ(journal->flush(), std::nullopt);
    const uint64_t before = journal->bytes();
    ASSERT_EQ(journal->compact(), std::nullopt);
    EXPECT_LT(journal->bytes() * 50, before);
    // Edits after the compaction go on after it, and everything replays to the document.
    ASSERT_TRUE(j.doc.commitValueEdit("root.r.a", "7").changed);
    ASSERT_EQ(journal->flush(), std::nullopt);
    EXPECT_EQ(h.replayed(4u << 20), dump(j.doc));
    const editor::JournalFound found = editor::findJournal(h.call, h.path());
    EXPECT_TRUE(found.matches);
    EXPECT_LE(found.entries, 4u);
    EXPECT_EQ(found.bytes, journal->bytes());
}

} // namespace

TEST(EditJournal, ARecordTakenOverIsJournaledAsThatRecord)
{
    // A comparison adds or removes one record of a large array: the journal holds that
    // record, not the array.
    Journaled j(kRecords);
    {
        EditDocument::RecordScope scope(j.doc);
        core::Value list = *j.doc.getValueAtPath("root.l");
        j.doc.recordPrevious("root.l", core::deepCopy(list));
        const core::Value record = parsed(R"({"id":4})");
        list.push(record);
        j.doc.recordSlotChange("root.l[3]", "add", record, std::nullopt);
        j.doc.markModified();
    }
    {
        EditDocument::RecordScope scope(j.doc);
        core::Value list = *j.doc.getValueAtPath("root.l");
        j.doc.recordPrevious("root.l", core::deepCopy(list));
        const core::Value removed = list.at(0);
        list.erase(0);
        j.doc.recordSlotChange("root.l[0]", "remove", std::nullopt, removed);
        j.doc.markModified();
    }
    ASSERT_EQ(j.entries.size(), 2u);
    EXPECT_EQ(core::toJson(j.entries[0].ops), R"([{"op":"add","path":"/l/3","value":{"id":4}}])");
    EXPECT_EQ(core::toJson(j.entries[1].ops), R"([{"op":"remove","path":"/l/0","old":[1]}])");
    ASSERT_TRUE(j.doc.undo());
    EditDocument replayed = load(kRecords);
    ASSERT_TRUE(editor::replayJournal(replayed, j.readBack()));
    EXPECT_EQ(dump(replayed), dump(j.doc));
}

TEST(EditJournal, AChangeMadeAroundThePrimitivesJournalsItsContainer)
{
    // As a comparison takes a record over: the container's undo entry, then a change made
    // to it directly. The journal gets the container as it is after the change.
    Journaled j(kRecords);
    {
        EditDocument::RecordScope scope(j.doc);
        const core::Value list = *j.doc.getValueAtPath("root.l");
        j.doc.recordPrevious("root.l", core::deepCopy(list));
        core::Value(list).push(core::Value::string("taken over"));
        j.doc.markModified();
    }
    ASSERT_EQ(j.entries.size(), 1u);
    EXPECT_EQ(core::toJson(j.entries[0].ops), R"([{"op":"replace","path":"/l","value":[[1],[2],[3],"taken over"]}])");
    ASSERT_TRUE(j.doc.undo());

    EditDocument replayed = load(kRecords);
    const auto entries = j.readBack();
    ASSERT_TRUE(editor::replayJournal(replayed, entries));
    EXPECT_EQ(dump(replayed), dump(j.doc));
    ASSERT_TRUE(replayed.redo());
    EXPECT_EQ(core::toJson(*replayed.getValueAtPath("root.l")), R"([[1],[2],[3],"taken over"])");
}
