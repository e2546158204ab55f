// The bulk dialog's preview count and its edit on a copy of the document.

#include "interface/tools/bulk/model/bulkoperations.h"

#include "interface/core/parser.h"
#include "interface/core/writer.h"
#include "interface/editor/journal/model/editjournal.h"

#include <gtest/gtest.h>

using namespace voxtrel;

namespace {

// Runs the counting, copying and replaying of bulk edits on small JSON texts and compares the
// results as compact JSON. An edit yields a changed copy with its number of changes. The replay
// test installs such a copy in an edit document, collects the journal entry and makes the edit
// again from it in a second document. Texts given to the helper must be valid JSON, since the
// parse result is unwrapped without a check.
core::Value parsed(std::string_view text) { return core::parseJson(text).value(); }

} // namespace

TEST(BulkOperations, PreviewCountsMemberNamesAtAnyDepth)
{
    // Seven members are named id: one at the top, four below list and two below deep. Their values
    // include null, an array and an object, so the value's type must not matter.
    const core::Value doc = parsed(
        R"({"id": 1, "list": [{"id": 2}, {"x": {"id": null}}, [[{"id": [{"id": 0}]}]]], "deep": {"id": {"id": 1}}})");
    struct Case {
        const char* key;
        uint64_t count;
    };
    // The match is exact: ID is not id, and 0 finds nothing because array positions are not member
    // names.
    for (const Case& c : { Case { "id", 7 }, Case { "x", 1 }, Case { "ID", 0 }, Case { "0", 0 }, Case { "", 0 } })
        EXPECT_EQ(tools::countMembersNamed(doc, c.key), c.count) << c.key;
    // The string element "id" is a value, so only the member in the last object counts.
    EXPECT_EQ(tools::countMembersNamed(parsed("[1, \"id\", {\"id\": 1}]"), "id"), 1u);
    EXPECT_EQ(tools::countMembersNamed(parsed("\"id\""), "id"), 0u);

    // Nesting far beyond any call stack, and a cancelled count.
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "{\"k\": ";
    deep += "1" + std::string(100000, '}');
    const core::Value nested = parsed(deep);
    EXPECT_EQ(tools::countMembersNamed(nested, "k"), 100000u);
    // The flag is set before the count starts. The answer is then no number at all, not a partial
    // count.
    const std::atomic<bool> cancel { true };
    EXPECT_EQ(tools::countMembersNamed(nested, "k", &cancel), std::nullopt);
}

TEST(BulkOperations, EditsACopyAndLeavesTheDocument)
{
    const std::string text = R"([{"a": 1, "c": 2}, {"b": 0}, {"a": {"a": 3}}])";
    const core::Value doc = parsed(text);
    // The writer drops the spaces in text, so the document is compared with its own earlier
    // output.
    const std::string before = core::toJson(doc);

    auto renamed = tools::bulkEditCopy(doc, "renameKey", "a", "z", "");
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed.value().changes, 3u);
    // A renamed member moves to the end of its object: a before c becomes z after c. The a inside
    // another a is renamed too, which makes three changes.
    EXPECT_EQ(core::toJson(renamed.value().result), R"([{"c":2,"z":1},{"b":0},{"z":{"z":3}}])");
    EXPECT_EQ(core::toJson(doc), before);

    // Nothing to change: no copy to install.
    for (const char* op : { "renameKey", "deleteKey" }) {
        // Renaming a to itself and deleting the absent q both come to zero changes.
        auto none = tools::bulkEditCopy(doc, op, op[0] == 'r' ? "a" : "q", "a", "");
        ASSERT_TRUE(none) << op;
        EXPECT_EQ(none.value().changes, 0u) << op;
        EXPECT_TRUE(none.value().result.isNull()) << op;
    }

    // Refusals, the request's own and the document's conflict, leave the document alone.
    EXPECT_EQ(tools::bulkRequestError("deleteKey", "", "", ""), "Bitte Key-Name eingeben");
    EXPECT_EQ(tools::bulkRequestError("renameKey", "a", "", ""), "Bitte neuen Key-Namen eingeben");
    // The new value is read as JSON: the bare word old is refused, the quoted string is accepted.
    EXPECT_TRUE(tools::bulkRequestError("replaceValue", "a", "old", ""));
    EXPECT_EQ(tools::bulkRequestError("replaceValue", "a", "\"old\"", ""), std::nullopt);
    EXPECT_EQ(tools::bulkRequestError("renameKey", "a", "b", ""), std::nullopt);
    auto conflict = tools::bulkEditCopy(parsed(R"([{"a": 1, "b": 2}])"), "renameKey", "a", "b", "");
    ASSERT_FALSE(conflict);
    EXPECT_EQ(conflict.error().message, "Der Ziel-Key \"b\" existiert bereits. Keine Änderungen vorgenommen.");
    EXPECT_EQ(core::toJson(doc), before);
}

TEST(BulkReplay, AJournaledBulkEditIsMadeAgainByName)
{
    // Replay finds the edit by its operation name, so this must come before replayJournal.
    tools::registerBulkReplay();
    const char* source = R"([{"id": 1, "old": "a"}, {"id": 2, "k": {"old": "b"}}])";
    auto load = [&] {
        editor::EditDocument doc;
        doc.reset(core::parseJson(source).value());
        return doc;
    };
    editor::EditDocument doc = load();
    std::vector<core::JournalEntry> entries;
    doc.setEditObserver([&](const core::JournalEntry& e) { entries.push_back(e); });
    const core::Value previous = *doc.root();
    auto copy = tools::bulkEditCopy(previous, "renameKey", "old", "new", "");
    ASSERT_TRUE(copy);
    ASSERT_TRUE(doc.recordOperation(
        tools::kBulkOperation, tools::bulkParams("renameKey", "old", "new", ""), [&](editor::EditDocument& d) {
            // The old root is recorded before the new one is set, as the state that undo returns
            // to.
            d.recordPrevious("root", previous);
            return d.setValueAtPath("root", copy.value().result);
        }));
    ASSERT_EQ(entries.size(), 1u);
    // The entry holds no single operations, so replay has to run the bulk edit again from its name
    // and parameters.
    EXPECT_TRUE(entries[0].ops.isNull());

    editor::EditDocument replayed = load();
    ASSERT_TRUE(editor::replayJournal(replayed, entries));
    EXPECT_EQ(core::toJson(*replayed.root()), R"([{"id":1,"new":"a"},{"id":2,"k":{"new":"b"}}])");
    EXPECT_EQ(core::toJson(*replayed.root()), core::toJson(*doc.root()));
    ASSERT_TRUE(replayed.undo());
    EXPECT_EQ(core::toJson(*replayed.root()), core::toJson(core::parseJson(source).value()));
}
