/*
 * Drives an EditDocument through edits by path and compares the JSON text it holds afterwards with
 * the expected text, for edits that succeed as well as those that are refused. A table of cases
 * goes through one helper that also walks undo and redo, while separate tests cover the history's
 * limit, what a snapshot holds and the subtree sizes. The size test needs a fixed order: compute
 * sizes once, clear the dirty state, then for each edit refresh, clear and compare with a recount.
 */
#include "interface/core/parser.h"
#include "interface/core/subtreesizes.h"
#include "interface/core/writer.h"
#include "interface/editor/document/model/editdocument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace voxtrel;
using editor::EditDocument;

namespace {

// Uses EXPECT because gtest's ASSERT macros return without a value and so only compile in
// functions returning void. The loaded document counts as unmodified and has an empty undo stack,
// which later tests rely on.
EditDocument load(const char* text)
{
    EditDocument doc;
    auto parsed = core::parseJson(text);
    EXPECT_TRUE(parsed.ok()) << text;
    doc.reset(parsed.value());
    return doc;
}

// Comparing text also catches a changed member order, which matters for renames and moves.
std::string dump(const EditDocument& doc) { return core::toJson(*doc.root()); }

// Applies an edit, checks the result, then that undo gives the first state back and redo
// the second.
void expectEdit(const char* before, const std::function<bool(EditDocument&)>& edit, const char* after)
{
    EditDocument doc = load(before);
    // Taken from the document, not from the before text, so undo is compared with the writer's own
    // form.
    const std::string first = dump(doc);
    ASSERT_TRUE(edit(doc)) << before;
    EXPECT_EQ(dump(doc), after) << before;
    EXPECT_TRUE(doc.isModified());
    // Counted before the first undo, because undoing takes entries off this stack. Duplicating a
    // member twice gives two steps, so both loops run twice.
    const size_t steps = doc.undoStack().size(); // some cases make two edits
    for (size_t i = 0; i < steps; ++i)
        ASSERT_TRUE(doc.undo());
    EXPECT_EQ(dump(doc), first) << before;
    for (size_t i = 0; i < steps; ++i)
        ASSERT_TRUE(doc.redo());
    EXPECT_EQ(dump(doc), after) << before;
}

} // namespace

TEST(EditDocument, EditsUndoAndRedo)
{
    using T = EditDocument::NewType;
    // The edit returns whether the document changed, so results of different kinds (a changed
    // flag, an optional path, a bool) all reduce to one bool here.
    struct Case {
        const char* name;
        const char* before;
        std::function<bool(EditDocument&)> edit;
        const char* after;
    };
    // Some results depend on what is already there. A null takes the number that the text starts
    // with, so 42abc gives 42, and otherwise becomes a string. A taken name gets a suffix: element
    // 0 moved into an object that has a member 0 becomes 01. A move's target is named as it was
    // before the source left: moving root[0] to root[2] appends [1] to [3], although [3] ends up
    // at index 1.
    const Case cases[] = {
        { "number from exponent", R"({"n":5})",
            [](EditDocument& d) { return d.commitValueEdit("root.n", "1e3").changed; }, R"({"n":1000})" },
        { "exact large number", R"({"n":5})",
            [](EditDocument& d) { return d.commitValueEdit("root.n", "12345678901234567890").changed; },
            R"({"n":12345678901234567890})" },
        { "null to leading number", "[null]",
            [](EditDocument& d) { return d.commitValueEdit("root[0]", "42abc").changed; }, "[42]" },
        { "null to text", "[null]", [](EditDocument& d) { return d.commitValueEdit("root[0]", "abc").changed; },
            R"(["abc"])" },
        { "boolean any case", "[false]", [](EditDocument& d) { return d.commitValueEdit("root[0]", "TRUE").changed; },
            "[true]" },
        { "boolean otherwise false", "[true]",
            [](EditDocument& d) { return d.commitValueEdit("root[0]", "yes").changed; }, "[false]" },
        { "rename keeps value, moves to the end", R"({"a":1,"b":2,"c":3})",
            [](EditDocument& d) { return d.renameKey("root.b", " z "); }, R"({"a":1,"c":3,"z":2})" },
        { "duplicate element", "[10,20,30]", [](EditDocument& d) { return d.duplicate("root[1]"); }, "[10,20,20,30]" },
        { "duplicate member twice", R"({"x":{"y":1}})",
            [](EditDocument& d) { return d.duplicate("root.x") && d.duplicate("root.x"); },
            R"({"x":{"y":1},"x_copy":{"y":1},"x_copy1":{"y":1}})" },
        { "two new properties", "{}",
            [](EditDocument& d) { return d.addChild("root").has_value() && d.addChild("root").has_value(); },
            R"({"new_property":null,"new_property_1":null})" },
        { "add element", "[1]", [](EditDocument& d) { return d.addChild("root") == "root[1]"; }, "[1,null]" },
        { "change type", R"({"a":[1,2]})", [](EditDocument& d) { return d.changeType("root.a", T::Object); },
            R"({"a":{}})" },
        { "delete", R"({"a":1,"b":2})", [](EditDocument& d) { return d.remove("root.a"); }, R"({"b":2})" },
        { "move into array", R"({"a":1,"list":[0]})", [](EditDocument& d) { return d.move("root.a", "root.list"); },
            R"({"list":[0,1]})" },
        { "move index into object with that name", R"({"list":[5,6],"o":{"0":1}})",
            [](EditDocument& d) { return d.move("root.list[0]", "root.o"); }, R"({"list":[6],"o":{"0":1,"01":5}})" },
        { "move to a later sibling", "[[1],[2],[3]]", [](EditDocument& d) { return d.move("root[0]", "root[2]"); },
            "[[2],[3,[1]]]" },
    };
    for (const auto& c : cases) {
        // Failures are reported at the same lines of expectEdit for every case, so the trace tells
        // which one failed. A failed ASSERT there leaves only the helper, and the remaining cases
        // still run.
        SCOPED_TRACE(c.name);
        expectEdit(c.before, c.edit, c.after);
    }
}

TEST(EditDocument, EditsThatChangeNothing)
{
    // One document takes all the refused edits in turn, so the checks at the end show that none of
    // them marked it modified or left an undo entry.
    EditDocument doc = load(R"({"a":1,"b":2,"n":7,"t":"x"})");
    // A name already in use is refused, so the value of a is not overwritten.
    EXPECT_FALSE(doc.renameKey("root.b", "a"));
    // Names are trimmed first, so this one is empty.
    EXPECT_FALSE(doc.renameKey("root.b", "  "));
    EXPECT_FALSE(doc.renameKey("root.b", "b"));
    EXPECT_FALSE(doc.commitValueEdit("root.t", "x").changed); // Enter without a change
    auto invalid = doc.commitValueEdit("root.n", "");
    EXPECT_FALSE(invalid.changed);
    EXPECT_EQ(invalid.message, "Ungültige Zahl");
    // Unlike a null, a number does not accept text that merely starts with digits.
    EXPECT_FALSE(doc.commitValueEdit("root.n", "12abc").changed);
    EXPECT_FALSE(doc.move("root", "root.a"));
    EXPECT_FALSE(doc.move("root.a", "root.b")); // onto a primitive
    EXPECT_FALSE(doc.isModified());
    EXPECT_TRUE(doc.undoStack().empty());

    EditDocument nested = load(R"({"a":{"b":{}}})");
    EXPECT_FALSE(nested.move("root.a", "root.a.b")); // into its own subtree
    std::string error;
    // The parent root.x does not exist, and it is not created on the way to y.
    EXPECT_FALSE(nested.setValueAtPath("root.x.y", core::Value(), false, &error));
    EXPECT_EQ(error, "Pfad nicht gefunden");
}

TEST(EditDocument, UndoKeepsFiftyEntriesAndANewChangeEmptiesRedo)
{
    EditDocument doc = load("[0]");
    // Starts at 1 so that each commit differs from the value before it. The 51 edits are one more
    // than the stack keeps, so the oldest snapshot, [0], is dropped and undo can only get back to
    // [1].
    for (int i = 1; i <= 51; ++i)
        ASSERT_TRUE(doc.commitValueEdit("root[0]", std::to_string(i)).changed);
    EXPECT_EQ(doc.undoStack().size(), 50u);
    int undone = 0;
    while (doc.undo())
        ++undone;
    EXPECT_EQ(undone, 50);
    EXPECT_EQ(dump(doc), "[1]");
    EXPECT_TRUE(doc.isModified()); // undo leaves the document modified
    ASSERT_TRUE(doc.redo());
    // One of the 50 undone steps was redone, leaving 49. This makes sure that the new edit is what
    // empties the stack below.
    EXPECT_FALSE(doc.redoStack().empty());
    ASSERT_TRUE(doc.commitValueEdit("root[0]", "99").changed);
    EXPECT_TRUE(doc.redoStack().empty());
}

TEST(EditDocument, UndoSnapshotsCopyOnlyTheTouchedContainer)
{
    EditDocument doc = load(R"({"big":[1,2,3],"small":{"v":1}})");
    ASSERT_TRUE(doc.commitValueEdit("root.small.v", "2").changed);
    ASSERT_EQ(doc.undoStack().size(), 1u);
    // The entry names the container around the edited value and holds it as it was before the
    // edit; the sibling big is not part of it.
    EXPECT_EQ(doc.undoStack().back().path, "root.small");
    EXPECT_EQ(core::toJson(doc.undoStack().back().snapshot), R"({"v":1})");
}

// Sizes refreshed along the changed slots only agree, container by container, with a full
// recount after every kind of edit by path, also where heights change or undo brings back
// a whole subtree.
TEST(EditDocument, SizesRefreshedAlongTheChangedSlotsMatchAFullRecount)
{
    std::string text = "[";
    for (int i = 0; i < 40; ++i)
        text += std::string(i ? "," : "") + R"({"id":)" + std::to_string(i)
            + R"(,"tags":["a",{"b":[1,2]}],"geo":{"x":{"y":{"z":1}}}})";
    // After the 40 records at indices 0 to 39 come an empty array at 40, an empty object at 41 and
    // a primitive at 42.
    text += R"(,[],{},7])";
    EditDocument doc;
    doc.reset(core::parseJson(text).value());
    core::computeSubtreeSizes(*doc.root());
    // Clears what loading marked, so that the first edit reports only its own slots.
    doc.clearMetadataDirty();
    // Every container's lists, in document order.
    auto lists = [](const core::Value& root) {
        std::vector<std::vector<uint64_t>> out;
        std::vector<core::Value> stack { root };
        while (!stack.empty()) {
            core::Value v = stack.back();
            stack.pop_back();
            if (!v.isContainer())
                continue;
            out.push_back(core::nodeDepths(v));
            // Pushed last to first, so that the stack gives the children back in document order.
            for (uint32_t i = v.size(); i-- > 0;)
                stack.push_back(v.at(i));
        }
        return out;
    };
    // The edits run in this order on one document and build on each other: root[5].geo.x first
    // grows deeper and is then replaced by null, and the undo and redo entries act on the steps
    // before them.
    const std::vector<std::pair<const char*, std::function<bool(EditDocument&)>>> edits = {
        { "primitive", [](EditDocument& d) { return d.commitValueEdit("root[3].id", "99").changed; } },
        { "deeper leaf to container",
            [](EditDocument& d) { return d.setValueAtPath("root[5].geo.x.y.z", core::parseJson("[[[1]]]").value()); } },
        { "height shrinks",
            [](EditDocument& d) { return d.changeType("root[5].geo.x", EditDocument::NewType::Null); } },
        { "added child", [](EditDocument& d) { return d.addChild("root[7].tags").has_value(); } },
        { "added to an empty one", [](EditDocument& d) { return d.addChild("root[40]").has_value(); } },
        { "removed", [](EditDocument& d) { return d.remove("root[9].tags[1]"); } },
        { "renamed", [](EditDocument& d) { return d.renameKey("root[2].geo", "where"); } },
        { "duplicated", [](EditDocument& d) { return d.duplicate("root[1].tags"); } },
        { "two containers set in one change",
            [](EditDocument& d) {
                // Both values are set before the sizes are refreshed, so slots under two different
                // records are pending at once.
                return d.setValueAtPath("root[11].tags", core::parseJson("[[1,2],[3]]").value())
                    && d.setValueAtPath("root[12].geo", core::parseJson("[[[4]]]").value());
            } },
        { "root element removed", [](EditDocument& d) { return d.remove("root[0]"); } },
        { "undo", [](EditDocument& d) { return d.undo(); } },
        { "undo again", [](EditDocument& d) { return d.undo(); } },
        { "redo", [](EditDocument& d) { return d.redo(); } },
        { "moved", [](EditDocument& d) { return d.move("root[4].geo", "root[6].tags"); } },
    };
    for (const auto& [name, edit] : edits) {
        ASSERT_TRUE(edit(doc)) << name;
        ASSERT_TRUE(doc.metadataDirty());
        // Only a move (whose delete may shift the target's path) and the undo that brings
        // back the whole root ask for the whole tree.
        const std::string whole[] = { "moved", "undo" };
        // A null pointer means that the slots are not known and the whole tree has to be counted.
        // Names are compared as whole strings, so "undo again" does not match "undo" and must
        // report its slots.
        EXPECT_EQ(doc.changedSlots() == nullptr, std::find(std::begin(whole), std::end(whole), name) != std::end(whole))
            << name;
        if (const auto* slots = doc.changedSlots())
            core::refreshSubtreeSizes(*doc.root(), *slots);
        else
            core::computeSubtreeSizes(*doc.root());
        // Without this, the slots of this edit would still be pending at the next one and could
        // hide a slot it failed to report.
        doc.clearMetadataDirty();
        // Copies of a Value share their container, so the recount needs a deep copy. Otherwise it
        // would overwrite the refreshed sizes and compare them with themselves.
        const core::Value recount = core::deepCopy(*doc.root());
        core::computeSubtreeSizes(recount);
        EXPECT_EQ(lists(*doc.root()), lists(recount)) << name;
    }
}
