// The chunked save, write_file_fast, copy_file and validate_export_path.

#include "tests/hostfiles/hostfilestest.h"

#include "host/files/filecommands.h"

#include <dirent.h>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace voxtrel::host;
using voxtrel::test::FileSizeLimit;
using voxtrel::test::outcome;

namespace {

// outcome() gives "ok" for success and the error text otherwise, so these messages are compared
// whole, wording included.
const char* const kNoSave = "Kein aktiver Speichervorgang für diese Datei.";
const char* const kFailedSave = "Speichervorgang fehlgeschlagen: Ein Teil der Daten konnte nicht geschrieben "
                                "werden. Die Datei bleibt unverändert.";
const char* const kNotWritable = "Nur JSON/TXT-Dateien können geschrieben werden";
const char* const kSameFile = "Bitte einen anderen Dateinamen wählen. Die Quelldatei bleibt unverändert. / Choose a "
                              "different filename; the source is protected.";

// The fixture's store links the separate start, chunk, finish and cancel calls of one test; a save
// is found again in it by its target path.
class ChunkedSave : public voxtrel::test::TempDirTest {
protected:
    // The names of the hidden temporary files in the test folder.
    std::vector<std::string> temporaries() const
    {
        // Names come in the order readdir gives them, so callers take the first entry only when
        // they expect exactly one.
        std::vector<std::string> names;
        DIR* d = ::opendir(dir().c_str());
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            // The length check leaves out a file called just ".tmp"; the folder entries "." and
            // ".." fail the ending.
            if (name.size() > 4 && name[0] == '.' && name.ends_with(".tmp"))
                names.push_back(name);
        }
        ::closedir(d);
        return names;
    }

    // Runs one whole save and returns the first error, skipping the calls after it. It does not
    // cancel, so a save that failed after its start is left in m_store for the caller to deal
    // with.
    std::string save(const std::string& target, const std::vector<std::string>& chunks, std::optional<bool> crlf)
    {
        std::string result = outcome(files::saveFileStart(m_store, target));
        for (const auto& chunk : chunks) {
            if (result == "ok")
                result = outcome(files::saveFileChunk(m_store, target, chunk, crlf));
        }
        // With an empty chunk list, finish directly follows start, which must leave an empty
        // target.
        if (result == "ok")
            result = outcome(files::saveFileFinish(m_store, target));
        return result;
    }

    ChunkedSaveStore m_store;
};

// With crlf true every "\n" becomes "\r\n", whatever stands before it. That is why "x\r\ny" turns
// into "x\r\r\ny", and why the result is the same wherever the text is cut: "a\nb" plus "\nc"
// equals "a\nb\nc" in one piece.
TEST_F(ChunkedSave, LineEndsDoNotDependOnChunkBoundaries)
{
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::optional<bool> crlf;
        std::string file;
    };
    const std::vector<Case> cases = {
        { "two_chunks", { "a\nb", "\nc" }, true, "a\r\nb\r\nc" },
        { "one_chunk", { "a\nb\nc" }, true, "a\r\nb\r\nc" },
        { "cut_everywhere", { "a", "\n", "b", "\n", "c" }, true, "a\r\nb\r\nc" },
        { "cr_lf_already", { "x\r\ny" }, true, "x\r\r\ny" },
        { "crlf_false", { "a\nb" }, false, "a\nb" },
        { "crlf_not_given", { "a\nb" }, std::nullopt, "a\nb" },
        { "no_chunk_empties_target", {}, true, "" },
        { "large_chunks", { std::string(100'000, 'x') + "\n", std::string(70'000, '\n') }, true,
            std::string(100'000, 'x') + "\r\n" +
                [] {
                    // Each of the 70,000 line feeds grows to two bytes, so the second chunk
                    // doubles in size to 140,000 bytes when written.
                    std::string s;
                    for (int i = 0; i < 70'000; ++i)
                        s += "\r\n";
                    return s;
                }() },
    };
    for (const Case& c : cases) {
        const std::string target = path(std::string(c.name) + ".json");
        // Old content in every target shows that a save replaces the file and does not append to
        // it, above all in the case without chunks.
        write(target, "old content");
        ASSERT_EQ(save(target, c.chunks, c.crlf), "ok") << c.name;
        EXPECT_EQ(read(target), c.file) << c.name;
    }
    EXPECT_TRUE(temporaries().empty());
}

TEST_F(ChunkedSave, ProtocolStates)
{
    const std::string target = path("data.json");
    write(target, "before");
    // Without a start, chunk and finish are errors, but cancel succeeds, so a caller may cancel
    // without knowing whether a save is open.
    EXPECT_EQ(outcome(files::saveFileChunk(m_store, target, "x", std::nullopt)), kNoSave);
    EXPECT_EQ(outcome(files::saveFileFinish(m_store, target)), kNoSave);
    EXPECT_EQ(outcome(files::saveFileCancel(m_store, target)), "ok");

    // start, chunk, start again, chunk, finish: only the second save counts.
    ASSERT_EQ(outcome(files::saveFileStart(m_store, target)), "ok");
    // The temporary file exists from the start call on, before any chunk arrives.
    ASSERT_EQ(temporaries().size(), 1u);
    const std::string first = temporaries()[0];
    // The name carries the target's name and the process id; RemovesTemporariesOfKilledSaves
    // relies on both parts to tell leftovers from saves still running.
    EXPECT_TRUE(first.starts_with(".data.json." + std::to_string(::getpid()) + "."));
    ASSERT_EQ(outcome(files::saveFileChunk(m_store, target, "old", false)), "ok");
    // Chunks go to the temporary file only; readers of the target see the old content until
    // finish.
    EXPECT_EQ(read(target), "before");
    ASSERT_EQ(outcome(files::saveFileStart(m_store, target)), "ok");
    // A second start for the same target drops the first save together with its temporary file, so
    // "old" cannot reach the target.
    EXPECT_FALSE(exists(path(first)));
    ASSERT_EQ(outcome(files::saveFileChunk(m_store, target, "new", false)), "ok");
    EXPECT_EQ(read(target), "before");
    ASSERT_EQ(outcome(files::saveFileFinish(m_store, target)), "ok");
    EXPECT_EQ(read(target), "new");
    EXPECT_TRUE(temporaries().empty());
    // A finished save must also leave the store, or a later chunk would be taken for part of it.
    EXPECT_TRUE(m_store.saves.empty());

    // Cancel after someone removed the temporary file: fails once, then there is no save.
    ASSERT_EQ(outcome(files::saveFileStart(m_store, target)), "ok");
    ASSERT_EQ(::unlink(path(temporaries()[0]).c_str()), 0);
    // The chunk fails instead of creating the file anew, since a new file would lack everything
    // written before.
    EXPECT_EQ(outcome(files::saveFileChunk(m_store, target, "x", false)),
        "Fehler beim Öffnen: No such file or directory (os error 2)");
    // The failed removal is reported, yet the save is forgotten all the same; otherwise the next
    // cancel would fail again.
    EXPECT_EQ(outcome(files::saveFileCancel(m_store, target)),
        "Temporäre Datei konnte nicht entfernt werden: No such file or directory (os error 2)");
    EXPECT_EQ(outcome(files::saveFileCancel(m_store, target)), "ok");
    EXPECT_EQ(read(target), "new");
}

TEST_F(ChunkedSave, FailuresKeepTheTarget)
{
    const std::string target = path("data.json");
    write(target, "precious");
    // The file type is checked before the save is looked up: no save is open for data.csv, yet the
    // answer is kNotWritable and not kNoSave. Cancel succeeds for such a path.
    EXPECT_EQ(outcome(files::saveFileStart(m_store, path("data.csv"))), kNotWritable);
    EXPECT_EQ(outcome(files::saveFileChunk(m_store, path("data.csv"), "x", false)), kNotWritable);
    EXPECT_EQ(outcome(files::saveFileFinish(m_store, path("data.csv"))), kNotWritable);
    EXPECT_EQ(outcome(files::saveFileCancel(m_store, path("data.csv"))), "ok");
    // A missing parent folder is not created; the error already comes at start.
    EXPECT_EQ(outcome(files::saveFileStart(m_store, path("missing/data.json"))),
        "Temporäre Datei konnte nicht erstellt werden: No such file or directory (os error 2)");

    // A chunk that cannot be written completely (the disk is full) fails the save: the file
    // lacks a piece, so nothing more is appended and the truncated file is never committed.
    ASSERT_EQ(outcome(files::saveFileStart(m_store, target)), "ok");
    ASSERT_EQ(outcome(files::saveFileChunk(m_store, target, "[1,", false)), "ok");
    {
        // The limit plays the full disk: 3 bytes are in the file, and 200,000 more cross 100,000.
        // It ends with this block, so the refusals that follow come from the remembered failure
        // and not from the limit.
        FileSizeLimit limit(100'000);
        EXPECT_EQ(outcome(files::saveFileChunk(m_store, target, std::string(200'000, 'x'), false)),
            "Schreibfehler: File too large (os error 27)");
    }
    // These two bytes would fit again, but appending them would hide the gap left by the broken
    // chunk.
    EXPECT_EQ(outcome(files::saveFileChunk(m_store, target, "2]", false)), kFailedSave);
    EXPECT_EQ(outcome(files::saveFileFinish(m_store, target)), kFailedSave);
    EXPECT_EQ(read(target), "precious");
    // Cancel is the way out of a failed save: it removes the temporary file and clears the
    // failure.
    EXPECT_EQ(outcome(files::saveFileCancel(m_store, target)), "ok");
    EXPECT_TRUE(temporaries().empty());

    // A rename that fails keeps the save in progress and the target.
    const std::string folder = path("folder.json");
    // A folder with an accepted ending passes start, and only the rename at finish fails, because
    // a file cannot replace a folder.
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(outcome(files::saveFileStart(m_store, folder)), "ok");
    EXPECT_EQ(outcome(files::saveFileFinish(m_store, folder)),
        "Temporäre Datei konnte nicht übernommen werden: Is a directory (os error 21)");
    // Unlike a failed chunk, a failed rename leaves complete data behind, so the temporary file
    // stays until cancel.
    EXPECT_EQ(temporaries().size(), 1u);
    EXPECT_EQ(outcome(files::saveFileCancel(m_store, folder)), "ok");
    EXPECT_TRUE(temporaries().empty());
}

// Ranges of another file go between the chunks in order; a source shorter than the range
// fails the save and keeps the target, and so does a disk that fills during the copy.
TEST_F(ChunkedSave, CopyRangesOfASourceFileBetweenChunks)
{
    const std::string source = path("source.json");
    // The source has 14 bytes. Offset 0 with length 6 gives ["0123 and offset 10 with length 4
    // gives 89"] so that, with X between them and the chunks around them, the target reads {"a":
    // ["0123X89"]}.
    write(source, "[\"0123456789\"]");
    const std::string target = path("out.json");
    write(target, "precious");
    ASSERT_EQ(outcome(files::saveFileStart(m_store, target)), "ok");
    ASSERT_EQ(outcome(files::saveFileChunk(m_store, target, "{\"a\": ", false)), "ok");
    ASSERT_EQ(outcome(files::saveFileCopyRange(m_store, target, source, 0, 6)), "ok");
    ASSERT_EQ(outcome(files::saveFileChunk(m_store, target, "X", false)), "ok");
    ASSERT_EQ(outcome(files::saveFileCopyRange(m_store, target, source, 10, 4)), "ok");
    ASSERT_EQ(outcome(files::saveFileChunk(m_store, target, "}", false)), "ok");
    ASSERT_EQ(outcome(files::saveFileFinish(m_store, target)), "ok");
    EXPECT_EQ(read(target), "{\"a\": [\"0123X89\"]}");

    ASSERT_EQ(outcome(files::saveFileStart(m_store, target)), "ok");
    // Offset 10 plus length 5 ends at 15, one byte past the source's 14.
    EXPECT_EQ(
        outcome(files::saveFileCopyRange(m_store, target, source, 10, 5)), "Die Quelldatei ist kürzer als beim Laden");
    // A source that cannot be opened is reported with its own cause, even though the copy before
    // it has already failed.
    EXPECT_EQ(outcome(files::saveFileCopyRange(m_store, target, path("missing.json"), 0, 1)),
        "Quelle konnte nicht gelesen werden: No such file or directory (os error 2)");
    {
        const std::string big = path("big.json");
        write(big, std::string(300'000, ' '));
        // The limit starts only after the big source is written, since it would stop that write as
        // well.
        FileSizeLimit limit(100'000);
        EXPECT_NE(outcome(files::saveFileCopyRange(m_store, target, big, 0, 300'000)), "ok");
    }
    EXPECT_EQ(outcome(files::saveFileFinish(m_store, target)), kFailedSave);
    // The target still holds the result of the first save, not "precious" and not a part of the
    // failed one.
    EXPECT_EQ(read(target), "{\"a\": [\"0123X89\"]}");
    EXPECT_EQ(outcome(files::saveFileCancel(m_store, target)), "ok");
    EXPECT_TRUE(temporaries().empty());
}

// Finish puts another file in the target's place, so the old permission bits survive only if they
// are carried over. A target that did not exist gets the bits of any newly created file.
TEST_F(ChunkedSave, KeepsTheTargetsPermissions)
{
    struct Case {
        const char* name;
        std::optional<mode_t> before; // nothing: the target does not exist yet
        mode_t after;
    };
    const std::vector<Case> cases = {
        { "private", 0600, 0600 },
        { "read_only_for_others", 0640, 0640 },
        { "executable", 0755, 0755 },
        { "new_file", std::nullopt, defaultMode() },
    };
    for (const Case& c : cases) {
        const std::string target = path(std::string(c.name) + ".json");
        if (c.before) {
            write(target, "old");
            // The bits are set explicitly because those of a newly written file depend on the
            // umask.
            ASSERT_EQ(::chmod(target.c_str(), *c.before), 0);
        }
        ASSERT_EQ(save(target, { "{}" }, false), "ok") << c.name;
        EXPECT_EQ(mode(target), c.after) << c.name;
    }
}

TEST_F(ChunkedSave, NewContentIsPrivateWhileWritten)
{
    // Whatever the target's bits, the temporary file is the owner's alone until finish
    // gives it the target's (or a new file's) bits.
    for (std::optional<mode_t> before : { std::optional<mode_t>(0644), std::optional<mode_t>() }) {
        // One round replaces a file that others may read, the other creates a new one; the
        // temporary file must be private in both.
        const std::string target = path(before ? "shared.json" : "fresh.json");
        if (before) {
            write(target, "old");
            ASSERT_EQ(::chmod(target.c_str(), *before), 0);
        }
        ASSERT_EQ(outcome(files::saveFileStart(m_store, target)), "ok");
        ASSERT_EQ(outcome(files::saveFileChunk(m_store, target, "{\"secret\":1}", false)), "ok");
        const auto names = temporaries();
        ASSERT_EQ(names.size(), 1u);
        // Checked after a chunk is written and before finish, while the new content already lies
        // on disk.
        EXPECT_EQ(mode(path(names[0])), 0600u);
        ASSERT_EQ(outcome(files::saveFileFinish(m_store, target)), "ok");
        EXPECT_EQ(mode(target), before ? *before : defaultMode());
    }
}

TEST_F(ChunkedSave, RemovesTemporariesOfKilledSaves)
{
    // A process that has ended: its temporaries are orphans.
    const pid_t child = ::fork();
    // _exit ends the child at once, so it neither runs the remaining tests nor flushes output
    // buffers copied from the parent.
    if (child == 0)
        ::_exit(0);
    // The child must be waited for next: until then it stays a zombie whose process id is still in
    // use, and its files would not count as orphans for certain.
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    const std::string dead = std::to_string(child);
    // The parent of the test program is a process other than this one that is still running, so
    // its id stands for a save under way elsewhere.
    const std::string running = std::to_string(::getppid());

    // The flag says whether the file must survive. Removal needs everything at once: the target's
    // own name, the id of an ended process, and a last part made of digits. Each kept entry breaks
    // one of these conditions.
    const std::vector<std::pair<std::string, bool>> files = {
        { ".data.json." + dead + ".1234.tmp", false }, // killed save of the target: removed
        { ".data.json." + running + ".1234.tmp", true }, // a save still running elsewhere
        { ".other.json." + dead + ".1234.tmp", true }, // another target's
        { ".data.json." + dead + ".12x4.tmp", true }, // not a name the saves make
        { ".data.json.tmp", true },
    };
    for (const auto& [name, kept] : files)
        write(path(name), "partial");
    // An ordinary save of data.json is what triggers the cleaning; no separate call is needed.
    ASSERT_EQ(save(path("data.json"), { "[]" }, false), "ok");
    for (const auto& [name, kept] : files)
        EXPECT_EQ(exists(path(name)), kept) << name;
    EXPECT_EQ(read(path("data.json")), "[]");
}

TEST_F(ChunkedSave, KeepsTheTargetsOwnerWherePermitted)
{
    // Without root the chown below would fail, so the test is skipped instead of reported as
    // broken.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only a privileged process may give a file to another owner";
    const std::string target = path("owned.json");
    write(target, "old");
    // The ids need no matching account; they only have to differ from those of the process running
    // the test.
    ASSERT_EQ(::chown(target.c_str(), 4321, 4321), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(save(target, { "{}" }, false), "ok");
    struct stat st { };
    // After the rename this is a new file created by root, so the owner, group and bits seen here
    // were put there by the save.
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4321u);
    // The mask drops the file type, which st_mode holds along with the permission bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(ChunkedSave, WriteFileFast)
{
    const std::string target = path("fast.json");
    // The old content is longer than the new, so a write without truncation would leave its tail
    // visible.
    write(target, "a much longer old content");
    EXPECT_EQ(outcome(files::writeFileFast(target, "[1]\n")), "ok");
    EXPECT_EQ(read(target), "[1]\n");
    EXPECT_EQ(outcome(files::writeFileFast(path("fast.csv"), "x")), kNotWritable);
    EXPECT_EQ(outcome(files::writeFileFast(path("missing/fast.json"), "x")),
        "Fehler beim Schreiben: No such file or directory (os error 2)");
}

TEST_F(ChunkedSave, CopyFile)
{
    const std::string source = path("a.json");
    write(source, "source");
    ASSERT_EQ(::chmod(source.c_str(), 0640), 0);
    const std::string link = path("hard.json");
    // A hard link has a different path but is the same file, so comparing path texts could not
    // find it; only the file's identity does.
    ASSERT_EQ(::link(source.c_str(), link.c_str()), 0);

    // The same file under any name is left alone.
    for (const std::string& dest : { source, dir() + "/./a.json", dir() + "//a.json", link }) {
        // Opening the destination for writing would empty the source before it is read. Copying a
        // file onto itself must therefore do nothing and still report success.
        EXPECT_EQ(outcome(files::copyFile(source, dest)), "ok") << dest;
        EXPECT_EQ(read(source), "source");
    }

    {
        // Relative texts for the same file: ./a.json and a.json.
        char previous[4096];
        // The current folder belongs to the whole process, so it is remembered here and put back
        // at the end of the block; later tests would otherwise run in a folder that is about to be
        // deleted.
        ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
        ASSERT_EQ(::chdir(dir().c_str()), 0);
        EXPECT_EQ(outcome(files::copyFile("./a.json", "a.json")), "ok");
        // The export check must also refuse when both paths are relative and spelled differently.
        EXPECT_EQ(outcome(files::validateExportPath("./a.json", { "a.json" })), kSameFile);
        ASSERT_EQ(::chdir(previous), 0);
        EXPECT_EQ(read(source), "source");
    }

    const std::string dest = path("b.json");
    write(dest, "old");
    EXPECT_EQ(outcome(files::copyFile(source, dest)), "ok");
    EXPECT_EQ(read(dest), "source");
    // The copy takes over the source's bits along with its content, even though dest existed
    // before with its own.
    EXPECT_EQ(mode(dest), 0640u);
    EXPECT_EQ(outcome(files::copyFile(source, path("new.json"))), "ok");
    EXPECT_EQ(read(path("new.json")), "source");

    // a.csv does not exist, yet the message is about the file type: endings are checked before
    // anything is opened.
    EXPECT_EQ(outcome(files::copyFile(path("a.csv"), dest)), "Nur JSON/TXT-Dateien können gelesen werden");
    EXPECT_EQ(outcome(files::copyFile(source, path("b.csv"))), kNotWritable);
    EXPECT_EQ(outcome(files::copyFile(path("missing.json"), dest)),
        "Fehler beim Kopieren: No such file or directory (os error 2)");
    // None of the three refused copies has touched dest.
    EXPECT_EQ(read(dest), "source");

    // A copy that fails half-way keeps the old dest.
    const std::string big = path("big.json");
    write(big, std::string(1'000'000, 'x'));
    {
        // The copy can place only a tenth of the 1,000,000 bytes before the limit stops it.
        FileSizeLimit limit(100'000);
        EXPECT_EQ(outcome(files::copyFile(big, dest)), "Fehler beim Kopieren: File too large (os error 27)");
    }
    EXPECT_EQ(read(dest), "source");
    // The partial copy has been removed, without the caller having to clean up as with a chunked
    // save.
    EXPECT_TRUE(temporaries().empty());
}

// An export path is refused when it names one of the source files, so that an export cannot
// overwrite the data it came from.
TEST_F(ChunkedSave, ValidateExportPath)
{
    const std::string d = dir();
    write(d + "/a.json", "[]");
    ASSERT_EQ(::symlink((d + "/a.json").c_str(), (d + "/sym.json").c_str()), 0);
    ASSERT_EQ(::link((d + "/a.json").c_str(), (d + "/hard.json").c_str()), 0);
    ASSERT_EQ(::mkdir((d + "/sub").c_str(), 0755), 0);
    struct Case {
        const char* name;
        std::string path;
        std::vector<std::string> sources;
        bool refused;
    };
    // Existing files are matched by identity, which covers links and "..". For paths that do not
    // exist only the text is left: extra separators, "." and a trailing separator are ignored, but
    // ".." is not resolved, since after a symbolic link it may lead elsewhere. So
    // /nowhere/sub/../x.json is allowed beside /nowhere/x.json, while the same form with existing
    // files is refused. Letter case counts, and a match with a later source is enough.
    const std::vector<Case> cases = {
        { "no_sources", d + "/a.json", {}, false },
        { "same_text", d + "/a.json", { d + "/a.json" }, true },
        { "double_separator", d + "/a.json", { d + "//a.json" }, true },
        { "dot_component", d + "/./a.json", { d + "/a.json" }, true },
        { "trailing_separator", "/nowhere/x.json/", { "/nowhere/x.json" }, true },
        { "dot_dot_missing", "/nowhere/sub/../x.json", { "/nowhere/x.json" }, false },
        { "dot_dot_existing", d + "/sub/../a.json", { d + "/a.json" }, true },
        { "symbolic_link", d + "/sym.json", { d + "/a.json" }, true },
        { "hard_link", d + "/hard.json", { d + "/a.json" }, true },
        { "new_file", d + "/new.json", { d + "/a.json" }, false },
        { "letter_case", "/nowhere/A.json", { "/nowhere/a.json" }, false },
        { "later_source", d + "/a.json", { d + "/other.json", d + "/a.json" }, true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcome(files::validateExportPath(c.path, c.sources)), c.refused ? kSameFile : "ok") << c.name;
    // The file type is checked even when there are no sources to protect.
    EXPECT_EQ(outcome(files::validateExportPath(d + "/a.csv", {})), "Nur JSON/TXT-Dateien können exportiert werden");
}

} // namespace
