// What the edit observer reports for the journal: for every kind of edit, undo and redo,
// the entries written as journal text after all edits were made, read back and replayed
// on a fresh copy of the original give the edited document exactly (values and member
// order); the replayed document's own undo and redo walk back and forth through them.

#include "host/host.h"
#include "interface/core/journal/journal.h"
#include "interface/core/parser.h"
#include "interface/core/patch/jsonpatch.h"
#include "interface/core/subtreesizes.h"
#include "interface/core/writer.h"
#include "interface/editor/document/model/editdocument.h"
#include "interface/editor/journal/model/editjournal.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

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
    // Its undo cannot be listed as operations: the replay undoes the named operation.
    EXPECT_EQ(j.entries[1].operation, "undo");
    EXPECT_TRUE(j.entries[1].ops.isNull());
    // An edit that changes nothing reports nothing.
    EXPECT_FALSE(j.doc.recordOperation("noop", core::Value(), [](EditDocument&) { return false; }));
    EXPECT_EQ(j.entries.size(), 2u);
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

// The host writes the header with its own JSON writer and the lines the core made; the
// core reads what the host finds back and agrees on the source, and the edits replay.
TEST(EditJournal, ThroughTheHostsJournal)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    ::setenv("VOXTREL_JOURNAL_DIR", (folder + "/journal").c_str(), 1);
    const std::string source = folder + "/Bestellungen \"2024\"\t€.json";
    std::ofstream(source, std::ios::binary) << kRecords;
    host::Host host({ "test" }, nullptr);
    auto call = [&](const char* name, host::JsonObject args) {
        args.insert(args.begin(), { "path", host::Json(source) });
        return host.call(name, host::Json(std::move(args)));
    };
    const host::CommandResult begun = call("journal_begin", {});
    ASSERT_TRUE(begun.isOk()) << begun.error();

    Journaled j(kRecords);
    uint64_t seq = 0;
    j.doc.setEditObserver([&](const core::JournalEntry& e) {
        core::JournalEntry numbered = e;
        numbered.seq = ++seq;
        const host::CommandResult appended
            = call("journal_append", { { "line", host::Json(core::journalEntryLine(numbered)) } });
        EXPECT_TRUE(appended.isOk()) << appended.error();
    });
    ASSERT_TRUE(j.doc.renameKey("root.r.a", "ä \"x\""));
    ASSERT_TRUE(j.doc.move("root.l[0]", "root.r"));
    ASSERT_TRUE(j.doc.undo());
    ASSERT_TRUE(j.doc.commitValueEdit("root.n", "1.5e300").changed);

    const host::CommandResult found = call("journal_find", {});
    ASSERT_TRUE(found.isOk()) << found.error();
    EXPECT_TRUE(found.reply().json().find("matches")->toBool());
    auto read = core::readJournal(found.reply().json().find("text")->toString());
    ASSERT_TRUE(read) << read.error().message;
    const core::JournalSource& named = read.value().source;
    const host::Json& id = begun.reply().json();
    EXPECT_EQ(named.path, source);
    EXPECT_EQ(named.size, id.find("size")->toUInt());
    EXPECT_EQ(named.mtimeNs,
        id.find("mtime_ns")->type() == host::Json::Type::Int ? id.find("mtime_ns")->toInt()
                                                             : int64_t(id.find("mtime_ns")->toUInt()));
    EXPECT_EQ(named.hash, id.find("hash")->toString());
    ASSERT_EQ(read.value().entries.size(), 4u);

    EditDocument replay = load(kRecords);
    for (const core::JournalEntry& e : read.value().entries)
        ASSERT_TRUE(replay.replayOps(e.ops));
    EXPECT_EQ(dump(replay), dump(j.doc));
    ::unsetenv("VOXTREL_JOURNAL_DIR");
}

} // namespace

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
