// Transformations journaled by name: a pipeline applied to the document and flatten or
// unflatten of the document or one node, made as the dialogs make them, give the same
// document and history when the journal's entries are replayed on the file as loaded.

#include "interface/core/flatten/flatten.h"
#include "interface/core/keycache.h"
#include "interface/core/parser.h"
#include "interface/core/pipeline/pipeline.h"
#include "interface/core/writer.h"
#include "interface/editor/journal/model/editjournal.h"
#include "interface/workspace/transform/model/transformreplay.h"

#include <gtest/gtest.h>

using namespace voxtrel;
using editor::EditDocument;

namespace {

const char* const kSource = R"([{"a": " x ", "n": {"k": 1}}, {"a": "y", "n": {"k": 2}}])";

core::Value parsed(const char* text) { return core::parseJson(text).value(); }

EditDocument loaded()
{
    EditDocument doc;
    doc.reset(parsed(kSource));
    return doc;
}

std::string dump(const EditDocument& doc) { return core::toJson(*doc.root()); }

} // namespace

TEST(TransformReplay, NamedTransformationsReplayToTheSameDocumentAndHistory)
{
    workspace::registerTransformReplays();
    EditDocument doc = loaded();
    std::vector<core::JournalEntry> entries;
    doc.setEditObserver([&](const core::JournalEntry& e) { entries.push_back(e); });

    // The pipeline as its dialog applies it: computed on a worker, installed by name.
    const core::Value steps = core::stepsValue({ { "trim", "a", "", "", "", "", "" } });
    const core::Value before = *doc.root();
    auto piped = core::runPipeline(before, core::validateSteps(&steps).value());
    ASSERT_TRUE(piped);
    ASSERT_TRUE(
        doc.recordOperation(workspace::kPipelineOperation, workspace::pipelineParams(steps), [&](EditDocument& d) {
            workspace::installPipelineResult(d, before, piped.value());
            return true;
        }));
    // Flatten of one node, then an ordinary edit, an undo of it and of the flatten, a redo.
    core::FlattenOptions options;
    options.separator = "_";
    options.arrays = "preserve";
    const core::Value node = *doc.getValueAtPath("root[1]");
    auto flat = core::flattenData(node, options);
    ASSERT_TRUE(flat);
    ASSERT_TRUE(doc.recordOperation(workspace::kFlattenOperation, workspace::flattenParams(true, options, "root[1]"),
        [&](EditDocument& d) { return workspace::installFlattenResult(d, "root[1]", node, flat.value(), true); }));
    ASSERT_TRUE(doc.commitValueEdit("root[0].a", "z").changed);
    ASSERT_TRUE(doc.undo());
    ASSERT_TRUE(doc.undo());
    ASSERT_TRUE(doc.redo());
    EXPECT_EQ(dump(doc), R"([{"a":"x","n":{"k":1}},{"a":"y","n_k":2}])");
    // Nothing of the documents is journaled: only names and parameters.
    for (const core::JournalEntry& e : entries)
        EXPECT_LT(core::journalEntryLine(e).size(), 300u) << e.operation;

    EditDocument replayed = loaded();
    auto status = editor::replayJournal(replayed, entries);
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ(dump(replayed), dump(doc));
    ASSERT_TRUE(replayed.undo());
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(dump(replayed), dump(doc));
    ASSERT_TRUE(replayed.undo());
    EXPECT_EQ(dump(replayed), R"([{"a":" x ","n":{"k":1}},{"a":"y","n":{"k":2}}])");
}

TEST(TransformReplay, AJournalThatDoesNotApplyIsRefused)
{
    workspace::registerTransformReplays();
    EditDocument doc = loaded();
    const std::vector<core::JournalEntry> entries {
        { 1, core::Value(), workspace::kFlattenOperation,
            parsed(R"({"mode":"flatten","separator":".","arrays":"preserve","path":"root[7]"})") },
    };
    auto status = editor::replayJournal(doc, entries);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message, "Journal nicht anwendbar: Eintrag 1: Pfad nicht gefunden");
    const std::vector<core::JournalEntry> unknown { { 1, core::Value(), "noSuchThing", core::Value::object() } };
    EXPECT_EQ(editor::replayJournal(doc, unknown).error().message,
        "Journal nicht anwendbar: Eintrag 1: unbekannte Operation \"noSuchThing\"");
}
