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

// Values that are hard to carry through a line of text: the path holds quotes and a line feed,
// which must be escaped, the size is the largest 64-bit number, and the times have more digits
// than a double keeps.
const JournalSource kSource { "/home/ana/data \"x\"/orders\n.json", 18446744073709551615ull, 1712345678123456789,
    "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0", 1712345678000000001 };

// An entry holds either operations or an operation's name with its parameters. Here the name is
// empty and the parameters are null.
JournalEntry opsEntry(uint64_t seq, std::string_view ops)
{
    return JournalEntry { seq, test::parsed(ops), {}, Value() };
}

// A journal of three entries: plain operations, an operation by name, an undo.
std::string sampleJournal()
{
    // The numbers go 1, 2, 5: they must rise but may leave gaps. The first entry carries a line
    // feed, a letter outside ASCII and an integer too long for a double, so the round trip covers
    // all three.
    return journalHeaderLine(kSource)
        + journalEntryLine(opsEntry(1, R"([{"op":"replace","path":"/a/0","value":"ß\n","old":12345678901234567890}])"))
        + journalEntryLine(JournalEntry { 2, Value(), "replaceAll", test::parsed(R"({"term":"a","by":"b"})") })
        + journalEntryLine(
            JournalEntry { 5, test::parsed(R"([{"op":"add","path":"/b","value":null}])"), "undo", Value() });
}

// Missing operations or parameters print as null, and an empty operation name leaves two blanks in
// a row, as in the expected texts.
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
    // Four line feeds: one for the header and one for each of the three entries. The line feeds
    // inside the path and the value are escaped and add none, which matters because a line feed
    // marks the end of an entry.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
}

TEST(Journal, SameSourceComparesEveryField)
{
    EXPECT_TRUE(sameSource(kSource, kSource));
    // Edits a copy of kSource, so each check differs from the original in a single field.
    auto changed = [](auto edit) {
        JournalSource s = kSource;
        edit(s);
        return sameSource(s, kSource);
    };
    EXPECT_FALSE(changed([](JournalSource& s) { s.path += "x"; }));
    EXPECT_FALSE(changed([](JournalSource& s) { s.size -= 1; }));
    EXPECT_FALSE(changed([](JournalSource& s) { s.mtimeNs += 1; }));
    EXPECT_FALSE(changed([](JournalSource& s) { s.hash[0] = '1'; }));
    EXPECT_FALSE(changed([](JournalSource& s) { *s.ctimeNs += 1; }));
    // A journal written before the status-change time was recorded names no file for sure.
    JournalSource old = kSource;
    // Without that time sameSource is false even for a source compared with itself, so it is
    // stricter than ==, which still finds the header read back equal to what was written.
    old.ctimeNs.reset();
    EXPECT_FALSE(sameSource(old, old));
    const std::string line = journalHeaderLine(old);
    // readJournalHeader takes the JSON alone. 17 characters are dropped from the front of the
    // framed line and the line feed from its end, hence the length of size - 18.
    auto read = readJournalHeader(std::string_view(line).substr(17, line.size() - 18));
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read.value(), old);
}

TEST(Journal, CutAnywhereInTheLastEntryReadsTheEntriesBeforeIt)
{
    const std::string text = sampleJournal();
    // The search starts at size - 2 to step over the final line feed. It finds the one that ends
    // the entry before, and the last entry starts one character later.
    const size_t lastLine = text.rfind('\n', text.size() - 2) + 1;
    for (size_t cut = lastLine; cut <= text.size(); ++cut) {
        auto read = readJournal(std::string_view(text).substr(0, cut));
        ASSERT_TRUE(read) << "cut at " << cut << ": " << read.error().message;
        const bool whole = cut == text.size();
        EXPECT_EQ(read.value().entries.size(), whole ? 3u : 2u) << "cut at " << cut;
        // A cut exactly at lastLine leaves two whole entries and is not torn. A cut from there up
        // to the last byte leaves part of the third entry: the journal still reads, with two
        // entries, and is marked torn.
        EXPECT_EQ(read.value().torn, cut != lastLine && !whole) << "cut at " << cut;
        EXPECT_EQ(read.value().entries.back().seq, whole ? 5u : 2u);
    }
    // A header cut short leaves nothing to read.
    EXPECT_FALSE(readJournal(text.substr(0, 30)));
    EXPECT_FALSE(readJournal(""));
}

// Damage and a cut are told apart by the final line feed. A line that has one must be intact, and
// only a last line without one is dropped quietly.
TEST(Journal, AnyFlippedByteIsCorrupt)
{
    const std::string text = sampleJournal();
    // Two different bits are flipped in turn. Line feeds are hit as well: either mask turns one
    // into another character, which joins two lines, and that must be noticed too.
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
    // "seq" must be the first member of an entry: with "ops" before it the entry counts as having
    // no number.
    const Case cases[] = {
        { "no header", entry, "Journal beschädigt: Zeile 1: Keine Journal-Kopfzeile" },
        { "unknown version", framedLine(R"({"voxtrel-journal":99,"source":{}})") + entry,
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
        // A crafted number that would leave no room for the next entry.
        { "seq beyond the bound", header + framedLine(R"({"seq":18446744073709551615,"ops":[]})"),
            "Journal beschädigt: Zeile 2: " },
    };
    for (const Case& c : cases) {
        auto read = readJournal(c.text);
        ASSERT_FALSE(read) << c.name;
        // Only the start is compared, because two of the cases give just the line and leave the
        // rest of the message open.
        EXPECT_TRUE(read.error().message.starts_with(c.error)) << c.name << ": " << read.error().message;
    }
}

// Applies `ops` in place, checks the result, then applies the inverse of what was reported
// and expects the original text back (member order included).
void expectInvertible(const char* name, const char* doc, const char* ops, const char* after)
{
    Value document = test::parsed(doc);
    Value applied;
    // applied receives the operations as they took effect, including what the request did not say,
    // such as the old value or the index that "-" stood for. The inverse is built from this
    // report, since a request without those details can't be inverted.
    auto status = applyPatchInPlace(document, test::parsed(ops), &applied);
    ASSERT_TRUE(status) << name << ": " << status.error().message;
    EXPECT_EQ(toJson(document), after) << name;
    // The report survives a trip through text, as it does through a journal, and replays
    // to the same document.
    const Value reported = test::parsed(toJson(applied));
    // A fresh copy is used because document already holds the result. It is still needed in that
    // state for the undo below.
    Value replayed = test::parsed(doc);
    ASSERT_TRUE(applyPatchInPlace(replayed, reported)) << name;
    EXPECT_EQ(toJson(replayed), after) << name;
    auto inverse = invertPatch(reported);
    ASSERT_TRUE(inverse) << name << ": " << inverse.error().message;
    ASSERT_TRUE(applyPatchInPlace(document, inverse.value())) << name;
    // The text shows the order of the members, so a member that comes back at the end instead of
    // at its old place fails here.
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
    // A move takes the element out first and then counts the target in what is left: moving /0 to
    // /2 in [0,1,2,3] goes through [1,2,3] to [1,2,0,3]. The extra "index" gives a member's
    // position in its object, again after the removal, so a with index 2 ends up behind b and c. A
    // move or copy onto an existing member replaces its value in place, so the undo has to bring
    // that value back as well.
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

// Handles taken before a patch are compared with sameAs afterwards, which tells the same container
// from an equal copy.
TEST(JournalPatch, InPlaceChangesOnlyTheTouchedContainersAndIsAllOrNothing)
{
    Value doc = test::parsed(R"({"keep":{"deep":[1,2]},"list":[1,2,3],"m":{"x":1}})");
    const Value keep = doc.at(0);
    ASSERT_TRUE(applyPatchInPlace(doc, test::parsed(R"([{"op":"add","path":"/list/0","value":0}])")));
    EXPECT_TRUE(doc.at(0).sameAs(keep));

    const std::string before = toJson(doc);
    const Value list = doc.at(1);
    // Each patch fails at a different stage. In the first, two operations have already taken
    // effect when the third finds no /nope. The second aims past the end of a list of four. The
    // third has replaced the whole document before its test fails. All that was done must be taken
    // back.
    const char* failing[] = {
        R"([{"op":"remove","path":"/list/0"},{"op":"add","path":"/m/y","value":2},{"op":"remove","path":"/nope"}])",
        R"([{"op":"move","from":"/m/x","path":"/list/9"}])",
        R"([{"op":"replace","path":"","value":1},{"op":"test","path":"","value":2}])",
    };
    for (const char* ops : failing) {
        EXPECT_FALSE(applyPatchInPlace(doc, test::parsed(ops))) << ops;
        EXPECT_EQ(toJson(doc), before) << ops;
    }
    // The first patch removed an element from this list and had it restored. The list must still
    // be the same container, so handles held elsewhere stay valid after a failed patch.
    EXPECT_TRUE(doc.at(1).sameAs(list));
}

// Undoing a removal needs the removed value, and undoing an insertion needs the exact index, which
// "-" does not give. Operations are counted from 1 in the message: the test in the second case
// inverts, so the error names operation 2.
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

// --- compaction

std::string compacted(const std::vector<JournalEntry>& entries, size_t maxOps = 4096)
{
    // Entries are handed over one by one in journal order. finish then returns the shortened list,
    // with at most maxOps operations in each entry.
    JournalCompactor compactor;
    for (const JournalEntry& e : entries)
        compactor.add(e);
    std::string out;
    for (const JournalEntry& e : compactor.finish(maxOps))
        out += dump(e) + "\n";
    return out;
}

// The old value comes before the new one in the parameters, so a call reads as path, from, to.
JournalEntry replaceEntry(uint64_t seq, const char* path, int old, int value)
{
    return opsEntry(seq,
        R"([{"op":"replace","path":")" + std::string(path) + R"(","value":)" + std::to_string(value) + R"(,"old":)"
            + std::to_string(old) + "}]");
}

TEST(JournalCompaction, NetChangeOfRuns)
{
    // These two have the number 0, yet the expected entries are numbered 1, 2, 3: finish numbers
    // its entries anew and does not use the old numbers.
    const JournalEntry named { 0, Value(), "replaceAll", test::parsed(R"({"term":"a"})") };
    const JournalEntry add = opsEntry(0, R"([{"op":"add","path":"/l/0","value":7}])");
    struct Case {
        const char* name;
        std::vector<JournalEntry> entries;
        const char* expected;
    };
    // Within a run each place keeps its first old value and its last new one: /a going 1 to 2 and
    // later 2 to 3 becomes 1 to 3, at the position where /a was first touched. If both are equal
    // the place drops out, and a run with nothing left gives no entry. An insertion shifts the
    // elements behind it, and a new value for /a replaces /a/x along with it, so edits on either
    // side of these must not be merged.
    const Case cases[] = {
        { "one place edited again and again",
            { replaceEntry(1, "/a", 1, 2), replaceEntry(2, "/b", 5, 6), replaceEntry(3, "/a", 2, 3) },
            "1 [{\"op\":\"replace\",\"path\":\"/a\",\"value\":3,\"old\":1},"
            "{\"op\":\"replace\",\"path\":\"/b\",\"value\":6,\"old\":5}]  null\n" },
        { "changed and changed back", { replaceEntry(1, "/a", 1, 2), replaceEntry(2, "/a", 2, 1) }, "" },
        { "an insertion ends the run", { replaceEntry(1, "/a", 1, 2), add, replaceEntry(3, "/a", 2, 3) },
            "1 [{\"op\":\"replace\",\"path\":\"/a\",\"value\":2,\"old\":1},"
            "{\"op\":\"add\",\"path\":\"/l/0\",\"value\":7},"
            "{\"op\":\"replace\",\"path\":\"/a\",\"value\":3,\"old\":2}]  null\n" },
        { "a place above one held ends the run",
            { replaceEntry(1, "/a/x", 1, 2), replaceEntry(2, "/a", 0, 4), replaceEntry(3, "/a/x", 9, 8) },
            "1 [{\"op\":\"replace\",\"path\":\"/a/x\",\"value\":2,\"old\":1},"
            "{\"op\":\"replace\",\"path\":\"/a\",\"value\":4,\"old\":0},"
            "{\"op\":\"replace\",\"path\":\"/a/x\",\"value\":8,\"old\":9}]  null\n" },
        { "an edit by name stays as it is", { replaceEntry(1, "/a", 1, 2), named, replaceEntry(3, "/a", 2, 3) },
            "1 [{\"op\":\"replace\",\"path\":\"/a\",\"value\":2,\"old\":1}]  null\n"
            "2 null replaceAll {\"term\":\"a\"}\n"
            "3 [{\"op\":\"replace\",\"path\":\"/a\",\"value\":3,\"old\":2}]  null\n" },
        { "undo counts as what it did",
            { replaceEntry(1, "/a", 1, 2),
                JournalEntry {
                    2, test::parsed(R"([{"op":"replace","path":"/a","value":1,"old":2}])"), "undo", Value() } },
            "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(compacted(c.entries), c.expected) << c.name;
    // Long runs are cut into entries of a bounded size.
    std::vector<JournalEntry> many;
    // Ten different places, so nothing merges: with at most 4 operations each they are split 4, 4
    // and 2 into three entries.
    for (int i = 0; i < 10; ++i)
        many.push_back(replaceEntry(uint64_t(i + 1), ("/" + std::to_string(i)).c_str(), 0, 1));
    const std::string split = compacted(many, 4);
    EXPECT_EQ(std::count(split.begin(), split.end(), '\n'), 3);
}

TEST(JournalCompaction, AppliedToTheOriginalGivesWhatTheEntriesGive)
{
    // Random value edits over a small tree, with insertions and removals between them: the
    // compacted operations applied to the original give the same document.
    uint64_t state = 0x9e3779b97f4a7c15ull;
    // A xorshift generator with a fixed start value, so every run makes the same edits and a
    // failure can be repeated. The state must not be zero, because it would then stay zero.
    auto next = [&state](uint64_t n) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state % n;
    };
    // The generator's state carries over from round to round, so each round gets its own series of
    // edits on the same tree.
    for (int round = 0; round < 20; ++round) {
        const Value original = test::parsed(R"({"a":[1,2,3,4],"b":{"x":1,"y":{"z":2}},"c":0})");
        // doc is edited in place, so it needs containers of its own. Otherwise original would
        // change along with it and could not serve as the start of the replay.
        Value doc = deepCopy(original);
        std::vector<JournalEntry> entries;
        const char* places[] = { "/a/0", "/a/1", "/a/3", "/b/x", "/b/y", "/b/y/z", "/c", "/b" };
        for (uint64_t seq = 1; seq <= 60; ++seq) {
            std::string ops;
            // About one edit in eight inserts or removes at the front of the list. This shifts the
            // other elements, so the same path means a different element before and after it.
            if (next(8) == 0) {
                ops = next(2) ? R"([{"op":"add","path":"/a/0","value":9}])" : R"([{"op":"remove","path":"/a/0"}])";
            } else {
                const std::string path = places[next(std::size(places))];
                // Only the values 0 to 3 are used, so places often return to an earlier value and
                // the dropping of such changes is exercised too.
                ops = R"([{"op":"replace","path":")" + path + R"(","value":)" + std::to_string(next(4)) + "}]";
            }
            Value applied;
            // A patch that fails leaves doc as it was, so skipping it keeps the entries in step
            // with the document.
            if (!applyPatchInPlace(doc, test::parsed(ops), &applied))
                continue; // a place an earlier edit made a number
            // The entry stores the report and not the request: the replace operations above name
            // no old value, and only the report supplies it.
            entries.push_back(JournalEntry { seq, applied, {}, Value() });
        }
        JournalCompactor compactor;
        for (const JournalEntry& e : entries)
            compactor.add(e);
        Value replayed = deepCopy(original);
        // The small limit of 3 forces runs to be split, so the replay also shows that the pieces
        // give the right result when applied in order.
        for (const JournalEntry& e : compactor.finish(3))
            ASSERT_TRUE(applyPatchInPlace(replayed, e.ops)) << "round " << round;
        EXPECT_EQ(toJson(replayed), toJson(doc)) << "round " << round;
    }
}

} // namespace
