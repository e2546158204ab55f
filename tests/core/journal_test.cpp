// The edit journal's text format (round trip, a journal cut at every byte of its last
// entry, a flipped byte anywhere, malformed headers and entries) and the in-place patch
// engine it replays with: operations applied in place, reported as they took effect, and
// undone exactly, member order included, by their inverse.

#include "interface/core/journal/journal.h"
#include "interface/core/patch/jsonpatch.h"

#include "common/journalframe.h"
#include "tests/core/testutil.h"

#include <gtest/gtest.h>

using namespace voxtrel::core;

namespace {

const JournalSource kSource { "/home/ana/data \"x\"/orders\n.json", 18446744073709551615ull, 1712345678123456789,
    "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0" };

JournalEntry opsEntry(uint64_t seq, std::string_view ops)
{
    return JournalEntry { seq, test::parsed(ops), {}, Value() };
}

// A journal of three entries: plain operations, an operation by name, an undo.
std::string sampleJournal()
{
    return journalHeaderLine(kSource)
        + journalEntryLine(opsEntry(1, R"([{"op":"replace","path":"/a/0","value":"ß\n","old":12345678901234567890}])"))
        + journalEntryLine(JournalEntry { 2, Value(), "replaceAll", test::parsed(R"({"term":"a","by":"b"})") })
        + journalEntryLine(
            JournalEntry { 5, test::parsed(R"([{"op":"add","path":"/b","value":null}])"), "undo", Value() });
}

std::string dump(const JournalEntry& e)
{
    return std::to_string(e.seq) + " " + toJson(e.ops) + " " + e.operation + " " + toJson(e.params);
}

TEST(Journal, RoundTrip)
{
    auto read = readJournal(sampleJournal());
    ASSERT_TRUE(read) << read.error().message;
    const JournalContents& c = read.value();
    EXPECT_TRUE(sameSource(c.source, kSource));
    EXPECT_FALSE(c.torn);
    ASSERT_EQ(c.entries.size(), 3u);
    EXPECT_EQ(
        dump(c.entries[0]), R"(1 [{"op":"replace","path":"/a/0","value":"ß\n","old":12345678901234567890}]  null)");
    EXPECT_EQ(dump(c.entries[1]), R"(2 null replaceAll {"term":"a","by":"b"})");
    EXPECT_EQ(dump(c.entries[2]), R"(5 [{"op":"add","path":"/b","value":null}] undo null)");
    // One line per entry, whatever the values hold.
    const std::string text = sampleJournal();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
}

TEST(Journal, SameSourceComparesEveryField)
{
    EXPECT_TRUE(sameSource(kSource, kSource));
    auto changed = [](auto edit) {
        JournalSource s = kSource;
        edit(s);
        return sameSource(s, kSource);
    };
    EXPECT_FALSE(changed([](JournalSource& s) { s.path += "x"; }));
    EXPECT_FALSE(changed([](JournalSource& s) { s.size -= 1; }));
    EXPECT_FALSE(changed([](JournalSource& s) { s.mtimeNs += 1; }));
    EXPECT_FALSE(changed([](JournalSource& s) { s.hash[0] = '1'; }));
}

TEST(Journal, CutAnywhereInTheLastEntryReadsTheEntriesBeforeIt)
{
    const std::string text = sampleJournal();
    const size_t lastLine = text.rfind('\n', text.size() - 2) + 1;
    for (size_t cut = lastLine; cut <= text.size(); ++cut) {
        auto read = readJournal(std::string_view(text).substr(0, cut));
        ASSERT_TRUE(read) << "cut at " << cut << ": " << read.error().message;
        const bool whole = cut == text.size();
        EXPECT_EQ(read.value().entries.size(), whole ? 3u : 2u) << "cut at " << cut;
        EXPECT_EQ(read.value().torn, cut != lastLine && !whole) << "cut at " << cut;
        EXPECT_EQ(read.value().entries.back().seq, whole ? 5u : 2u);
    }
    // A header cut short leaves nothing to read.
    EXPECT_FALSE(readJournal(text.substr(0, 30)));
    EXPECT_FALSE(readJournal(""));
}

TEST(Journal, AnyFlippedByteIsCorrupt)
{
    const std::string text = sampleJournal();
    for (unsigned char mask : { 0x01, 0x40 }) {
        for (size_t i = 0; i < text.size(); ++i) {
            std::string bad = text;
            bad[i] = static_cast<char>(bad[i] ^ mask);
            auto read = readJournal(bad);
            if (i + 1 == text.size()) {
                // The last line feed lost: that entry reads as cut short, not as damage.
                ASSERT_TRUE(read);
                EXPECT_TRUE(read.value().torn);
                EXPECT_EQ(read.value().entries.size(), 2u);
                continue;
            }
            EXPECT_FALSE(read) << "byte " << i << " ^ " << int(mask);
        }
    }
}

TEST(Journal, MalformedJournalsAreErrors)
{
    using voxtrel::journal::framedLine;
    const std::string header = journalHeaderLine(kSource);
    const std::string entry = journalEntryLine(opsEntry(1, "[]"));
    struct Case {
        const char* name;
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        { "no header", entry, "Journal beschädigt: Zeile 1: Keine Journal-Kopfzeile" },
        { "unknown version", framedLine(R"({"voxtrel-journal":2,"source":{}})") + entry,
            "Journal beschädigt: Zeile 1: unbekannte Version" },
        { "source incomplete", framedLine(R"({"voxtrel-journal":1,"source":{"path":"/a","size":1,"hash":"00"}})"),
            "Journal beschädigt: Zeile 1: unvollständige Quelle" },
        { "seq repeated", header + entry + entry, "Journal beschädigt: Zeile 3: Eintragsnummer nicht aufsteigend" },
        { "seq not first", header + framedLine(R"({"ops":[],"seq":1})"),
            "Journal beschädigt: Zeile 2: Eintrag ohne Nummer" },
        { "neither ops nor name", header + framedLine(R"({"seq":1,"params":{}})"),
            "Journal beschädigt: Zeile 2: weder Operationen noch Operationsname" },
        { "op without path", header + framedLine(R"({"seq":1,"ops":[{"op":"add"}]})"),
            "Journal beschädigt: Zeile 2: ungültige Patch-Operation" },
        { "invalid UTF-8", header + framedLine("{\"seq\":1,\"operation\":\"\xff\"}"), "Journal beschädigt: Zeile 2: " },
    };
    for (const Case& c : cases) {
        auto read = readJournal(c.text);
        ASSERT_FALSE(read) << c.name;
        EXPECT_TRUE(read.error().message.starts_with(c.error)) << c.name << ": " << read.error().message;
    }
}

// Applies `ops` in place, checks the result, then applies the inverse of what was reported
// and expects the original text back (member order included).
void expectInvertible(const char* name, const char* doc, const char* ops, const char* after)
{
    Value document = test::parsed(doc);
    Value applied;
    auto status = applyPatchInPlace(document, test::parsed(ops), &applied);
    ASSERT_TRUE(status) << name << ": " << status.error().message;
    EXPECT_EQ(toJson(document), after) << name;
    // The report survives a trip through text, as it does through a journal, and replays
    // to the same document.
    const Value reported = test::parsed(toJson(applied));
    Value replayed = test::parsed(doc);
    ASSERT_TRUE(applyPatchInPlace(replayed, reported)) << name;
    EXPECT_EQ(toJson(replayed), after) << name;
    auto inverse = invertPatch(reported);
    ASSERT_TRUE(inverse) << name << ": " << inverse.error().message;
    ASSERT_TRUE(applyPatchInPlace(document, inverse.value())) << name;
    EXPECT_EQ(toJson(document), toJson(test::parsed(doc))) << name;
    EXPECT_TRUE(equals(document, test::parsed(doc))) << name;
}

TEST(JournalPatch, InverseRestoresTheDocument)
{
    struct Case {
        const char* name;
        const char* doc;
        const char* ops;
        const char* after;
    };
    const Case cases[] = {
        { "add member", R"({"a":1,"b":2})", R"([{"op":"add","path":"/c","value":{"x":[1]}}])",
            R"({"a":1,"b":2,"c":{"x":[1]}})" },
        { "add over a member keeps its place", R"({"a":1,"b":2})", R"([{"op":"add","path":"/a","value":3}])",
            R"({"a":3,"b":2})" },
        { "add element", "[1,2,3]", R"([{"op":"add","path":"/1","value":9}])", "[1,9,2,3]" },
        { "append with -", R"({"l":[1]})",
            R"([{"op":"add","path":"/l/-","value":2},{"op":"add","path":"/l/-","value":3}])", R"({"l":[1,2,3]})" },
        { "remove middle member", R"({"a":1,"b":2,"c":3})", R"([{"op":"remove","path":"/b"}])", R"({"a":1,"c":3})" },
        { "remove element", "[[1],[2],[3]]", R"([{"op":"remove","path":"/0"}])", "[[2],[3]]" },
        { "replace", R"({"a":{"b":[1,2]}})", R"([{"op":"replace","path":"/a/b/1","value":"x"}])",
            R"({"a":{"b":[1,"x"]}})" },
        { "replace the document", "[1]", R"([{"op":"replace","path":"","value":{"n":1}}])", R"({"n":1})" },
        { "rename by move", R"({"a":1,"b":2,"c":3})", R"([{"op":"move","from":"/a","path":"/z"}])",
            R"({"b":2,"c":3,"z":1})" },
        { "move element forward", "[0,1,2,3]", R"([{"op":"move","from":"/0","path":"/2"}])", "[1,2,0,3]" },
        { "move element back", "[0,1,2,3]", R"([{"op":"move","from":"/3","path":"/0"}])", "[3,0,1,2]" },
        { "move into another container", R"({"a":{"x":1,"y":2},"b":[]})",
            R"([{"op":"move","from":"/a/x","path":"/b/-"}])", R"({"a":{"y":2},"b":[1]})" },
        { "move onto an existing member", R"({"a":1,"b":2,"c":3})", R"([{"op":"move","from":"/a","path":"/c"}])",
            R"({"b":2,"c":1})" },
        { "move onto an earlier member", R"({"a":1,"b":2,"c":3})", R"([{"op":"move","from":"/c","path":"/a"}])",
            R"({"a":3,"b":2})" },
        { "move to its own place at an index", R"({"a":1,"b":2,"c":3})",
            R"([{"op":"move","from":"/a","path":"/a","index":2}])", R"({"b":2,"c":3,"a":1})" },
        { "copy element with -", R"({"l":[{"k":1}]})", R"([{"op":"copy","from":"/l/0","path":"/l/-"}])",
            R"({"l":[{"k":1},{"k":1}]})" },
        { "copy onto a member", R"({"a":[1],"b":2,"c":3})", R"([{"op":"copy","from":"/a","path":"/b"}])",
            R"({"a":[1],"b":[1],"c":3})" },
        { "add at a position", R"({"a":1,"b":2})", R"([{"op":"add","path":"/z","value":0,"index":1}])",
            R"({"a":1,"z":0,"b":2})" },
        { "index names keep their order", R"({"2":0,"x":1})", R"([{"op":"move","from":"/x","path":"/1"}])",
            R"({"1":1,"2":0})" },
        { "a sequence", R"({"a":[1,2],"b":{"c":true}})",
            R"([{"op":"remove","path":"/a/0"},{"op":"move","from":"/b/c","path":"/a/0"},
                {"op":"add","path":"/b/d","value":[]},{"op":"copy","from":"/a","path":"/b/d/-"},
                {"op":"test","path":"/a/1","value":2}])",
            R"({"a":[true,2],"b":{"d":[[true,2]]}})" },
    };
    for (const Case& c : cases)
        expectInvertible(c.name, c.doc, c.ops, c.after);
}

TEST(JournalPatch, InPlaceChangesOnlyTheTouchedContainersAndIsAllOrNothing)
{
    Value doc = test::parsed(R"({"keep":{"deep":[1,2]},"list":[1,2,3],"m":{"x":1}})");
    const Value keep = doc.at(0);
    ASSERT_TRUE(applyPatchInPlace(doc, test::parsed(R"([{"op":"add","path":"/list/0","value":0}])")));
    EXPECT_TRUE(doc.at(0).sameAs(keep));

    const std::string before = toJson(doc);
    const Value list = doc.at(1);
    const char* failing[] = {
        R"([{"op":"remove","path":"/list/0"},{"op":"add","path":"/m/y","value":2},{"op":"remove","path":"/nope"}])",
        R"([{"op":"move","from":"/m/x","path":"/list/9"}])",
        R"([{"op":"replace","path":"","value":1},{"op":"test","path":"","value":2}])",
    };
    for (const char* ops : failing) {
        EXPECT_FALSE(applyPatchInPlace(doc, test::parsed(ops))) << ops;
        EXPECT_EQ(toJson(doc), before) << ops;
    }
    EXPECT_TRUE(doc.at(1).sameAs(list));
}

TEST(JournalPatch, OperationsThatCannotBeInverted)
{
    const char* cases[][2] = {
        { R"([{"op":"remove","path":"/a"}])", "Ungültige Patch-Operation 1: nicht umkehrbar (\"old\" fehlt)." },
        { R"([{"op":"test","path":"/a","value":1},{"op":"add","path":"/l/-","value":1}])",
            "Ungültige Patch-Operation 2: nicht umkehrbar (Position \"-\")." },
        { R"([{"op":"frob","path":""}])", "Ungültige Patch-Operation 1: unbekannte Operation \"frob\"." },
    };
    for (const auto& [ops, error] : cases) {
        auto inverse = invertPatch(test::parsed(ops));
        ASSERT_FALSE(inverse) << ops;
        EXPECT_EQ(inverse.error().message, error);
    }
}

} // namespace
