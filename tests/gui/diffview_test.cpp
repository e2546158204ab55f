// The comparison view over the real widgets: loading the second file, key proposals,
// comparing on the queue, the boxes and taking records and changes over as undoable edits,
// forgetting the second file, the stale-result check and closing during a comparison.

#include "tests/gui/appviewtest.h"

#include "interface/core/writer.h"
#include "interface/editor/document/editor.h"
#include "interface/editor/document/model/operationqueue.h"
#include "interface/editor/tree/treeview.h"
#include "interface/editor/ui/notification.h"
#include "interface/window/appview.h"
#include "interface/workspace/compare/diffresultlist.h"
#include "interface/workspace/compare/diffview.h"
#include "interface/workspace/workspace.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace voxtrel;

namespace {

// Opens the first file in the editor and the second through the comparison view, then checks the
// result list and the document. Comparisons run asynchronously, so the helpers pair each click
// with a signal spy and wait for its outcome.
class DiffViewTest : public test::AppViewTest {
protected:
    DiffViewTest()
    {
        m_workspace = new workspace::Workspace(m_view);
        m_window.resize(1300, 800);
        m_view->resize(1300, 800);
        m_window.show();
        // Replaces the file dialog with a function that returns m_chosen at the moment of the
        // click. An empty string acts as a cancelled dialog.
        diff()->setOpenDialog([this] { return m_chosen; });
    }
    workspace::DiffView* diff() const { return m_workspace->diffView(); }
    workspace::DiffResultList* list() const { return diff()->resultList(); }
    editor::Editor* ed() const { return m_view->editor(); }
    template <class W> W* find(const char* name) const { return m_view->findChild<W*>(QString::fromLatin1(name)); }

    // Waits for the file name as well as for an idle editor, because a test may open a second
    // document while the first still fills the editor. Opening another file under the name already
    // shown would not be told apart.
    void openDocument(const std::string& content, const char* name)
    {
        m_view->open(file(name, content));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !ed()->isBusy() && ed()->fileName() == QLatin1String(name); }, 10000));
    }
    void openView()
    {
        QTest::mouseClick(find<QToolButton>("btnDiff"), Qt::LeftButton);
        ASSERT_TRUE(find<QWidget>("diffOverlay")->isVisible());
    }
    void closeView() { QTest::mouseClick(find<QToolButton>("btnDiffClose"), Qt::LeftButton); }
    // Loads the second file through the view's button; waits for the comparison that follows
    // when a key is proposed, else for the prepared view.
    void loadSecond(const std::string& content, const char* name, bool comparesAtOnce = true)
    {
        // Sets the path before the click, since the view asks for it while handling the click.
        m_chosen = file(name, content);
        QSignalSpy loaded(diff(), &workspace::DiffView::secondFileLoaded);
        // Created before the click along with the other spy: the comparison follows the load
        // without further input and may end before the first wait returns.
        QSignalSpy compared(diff(), &workspace::DiffView::compared);
        QTest::mouseClick(find<QPushButton>("btnDiffLoad"), Qt::LeftButton);
        ASSERT_TRUE(loaded.wait(10000));
        ASSERT_TRUE(loaded.first().first().toBool());
        if (comparesAtOnce) {
            // Checks the count first, as wait() looks for a new emission and would miss a
            // comparison that has already ended.
            ASSERT_TRUE(compared.count() || compared.wait(10000)) << message().toStdString();
        }
    }
    void run()
    {
        // The spy comes before the click so that no early result is lost. If no key is chosen, no
        // comparison follows and this helper fails on its timeout.
        QSignalSpy compared(diff(), &workspace::DiffView::compared);
        QTest::mouseClick(find<QPushButton>("btnDiffRun"), Qt::LeftButton);
        ASSERT_TRUE(compared.wait(10000)) << message().toStdString();
    }
    // Clicks a box's button (change -1: the record button) and waits for the new result.
    void click(int box, int change, bool recompares = true)
    {
        // Scrolling comes first, because the button's rectangle is given in viewport coordinates
        // and changes with the scroll position.
        list()->scrollToBox(box);
        const QRect r = list()->buttonRect(box, change);
        ASSERT_FALSE(r.isEmpty()) << box << "/" << change;
        // A click outside the visible viewport would miss the button and later look like a
        // take-over without effect.
        ASSERT_TRUE(list()->viewport()->rect().contains(r));
        QSignalSpy compared(diff(), &workspace::DiffView::compared);
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, r.center());
        // A refused take-over starts no new comparison, so such callers pass false instead of
        // running into the timeout.
        if (recompares) {
            ASSERT_TRUE(compared.wait(10000)) << message().toStdString();
        }
    }
    QString message() const { return diff()->resultsMessage(); }
    QString summary() const { return find<QLabel>("diffSummary")->text(); }
    QString note() const { return find<editor::Notification>("notification")->text(); }
    QComboBox* keys() const { return find<QComboBox>("diffKeyField"); }
    // Compact JSON of the whole document, so the order of records and members is compared too.
    std::string document() const { return core::toJson(*ed()->jsonData()); }

    workspace::Workspace* m_workspace;
    QString m_chosen;
};

TEST_F(DiffViewTest, SameRecordsInAnotherOrderShowNoDifferences)
{
    openDocument(R"([{"id": 1, "n": "a"}, {"id": 2, "n": "b"}, {"id": 3, "n": "c"}])", "left.json");
    // ⌘D opens the view; without a second file it asks for one.
    m_view->tree()->list()->setFocus();
    // Qt maps ControlModifier to the Command key on macOS and to Ctrl elsewhere, so one test
    // covers both shortcuts.
    QTest::keyClick(m_view->tree()->list(), Qt::Key_D, Qt::ControlModifier);
    ASSERT_TRUE(find<QWidget>("diffOverlay")->isVisible());
    EXPECT_EQ(diff()->titleLabel()->text(), QStringLiteral("⇔ Intelligenter Dateivergleich"));
    EXPECT_EQ(message(), QStringLiteral("Bitte eine zweite JSON-Datei laden."));
    EXPECT_EQ(summary(), QString());
    // The single entry is the prompt to choose a key, not a field of the records.
    EXPECT_EQ(keys()->count(), 1);
    EXPECT_EQ(keys()->itemText(0), QStringLiteral("Schlüsselfeld wählen…"));
    EXPECT_EQ(find<QLineEdit>("diffIgnoreFields")->text(), QStringLiteral("timestamp, updatedAt, modifiedAt"));

    // A cancelled file dialog changes nothing.
    m_chosen.clear();
    // m_chosen is empty here, so the click ends without a load and no signal needs waiting for.
    QTest::mouseClick(find<QPushButton>("btnDiffLoad"), Qt::LeftButton);
    EXPECT_FALSE(diff()->hasSecondDocument());

    // The records come in another order, and in the record with id 1 the members are swapped too.
    // Neither counts as a difference.
    loadSecond(R"([{"id": 3, "n": "c"}, {"n": "a", "id": 1}, {"id": 2, "n": "b"}])", "right.json");
    EXPECT_EQ(keys()->currentText(), QStringLiteral("id"));
    EXPECT_EQ(message(), QStringLiteral("Keine Unterschiede gefunden."));
    EXPECT_EQ(summary(), QStringLiteral("0 geändert · 0 hinzugefügt · 0 entfernt · 3 unverändert · 0 ohne Schlüssel"));
    EXPECT_FALSE(ed()->isModified());

    // A second file that does not load leaves the first one in place.
    m_chosen = file("broken.json", "[{");
    // loadSecond() asserts a successful load, so the failing one is driven by hand.
    QSignalSpy loaded(diff(), &workspace::DiffView::secondFileLoaded);
    QTest::mouseClick(find<QPushButton>("btnDiffLoad"), Qt::LeftButton);
    ASSERT_TRUE(loaded.wait(10000));
    EXPECT_FALSE(loaded.first().first().toBool());
    // Only the fixed start of the message is compared; the reason after it comes from the load.
    EXPECT_TRUE(note().startsWith(QStringLiteral("Vergleichsdatei konnte nicht geladen werden: ")))
        << note().toStdString();
    EXPECT_EQ(find<editor::Notification>("notification")->durationMs(), 5000);
    EXPECT_TRUE(diff()->hasSecondDocument());
    EXPECT_EQ(summary(), QStringLiteral("0 geändert · 0 hinzugefügt · 0 entfernt · 3 unverändert · 0 ohne Schlüssel"));
}

TEST_F(DiffViewTest, ATooWideObjectIsRefused)
{
    std::string wide = "{";
    // The bound is inclusive, which makes 100001 members in one object.
    for (int i = 0; i <= 100000; ++i)
        wide += (i ? ",\"k" : "\"k") + std::to_string(i) + "\": 0";
    openDocument(wide + "}", "wide.json");
    m_view->tree()->list()->setFocus();
    QTest::keyClick(m_view->tree()->list(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_FALSE(find<QWidget>("diffOverlay")->isVisible());
    EXPECT_EQ(note(), editor::Editor::featureRestrictionReason());
    EXPECT_EQ(find<editor::Notification>("notification")->durationMs(), 6000);
}

TEST_F(DiffViewTest, PreparingProposesAKeyOrSaysWhatIsMissing)
{
    // uuid, as the second file has no id; JSON Lines becomes an array of its records.
    openDocument(R"([{"id": 1, "uuid": "a", "v": 1}, {"id": 2, "uuid": "b", "v": 1}])", "left.json");
    openView();
    // Paired by uuid, a differs in v (1 against 2). Record b has v 1 on both sides and still
    // counts as changed, because the second file lacks its id.
    loadSecond("{\"uuid\": \"b\", \"v\": 1}\n{\"uuid\": \"a\", \"v\": 2}\n", "right.jsonl");
    EXPECT_EQ(keys()->currentText(), QStringLiteral("uuid"));
    EXPECT_EQ(keys()->count(), 3) << "the first entry, then uuid and v";
    EXPECT_EQ(summary(), QStringLiteral("2 geändert · 0 hinzugefügt · 0 entfernt · 0 unverändert · 0 ohne Schlüssel"))
        << "the first file's id is a change of both records";

    // No shared key candidate: the view waits for a choice, and comparing asks for one.
    loadSecond(R"({"rows": [{"w": 1}]})", "other.json", false);
    EXPECT_EQ(keys()->count(), 1);
    EXPECT_EQ(message(),
        QStringLiteral(
            "Schlüsselfeld wählen und Vergleich starten. Die Reihenfolge der Datensätze spielt keine Rolle."));
    // Before a comparison the summary shows both names and the record counts: two on the left, one
    // on the right.
    EXPECT_EQ(summary(), QStringLiteral("left.json ⇔ other.json · 2 / 1 Datensätze"));
    // The refused run gives its message within the click, so there is no signal to wait for.
    QTest::mouseClick(find<QPushButton>("btnDiffRun"), Qt::LeftButton);
    EXPECT_EQ(note(), QStringLiteral("Bitte ein Schlüsselfeld wählen."));
    EXPECT_FALSE(diff()->isComparing());

    // A second file without records.
    loadSecond(R"({"a": [1, 2]})", "flat.json", false);
    EXPECT_EQ(message(), QStringLiteral("Beide Dateien müssen ein Array mit Objekten enthalten."));
    EXPECT_EQ(summary(), QString());
    QTest::mouseClick(find<QPushButton>("btnDiffRun"), Qt::LeftButton);
    EXPECT_FALSE(diff()->isComparing());

    // Choosing a key in the list compares at once; a key chosen before stays chosen.
    loadSecond(R"([{"id": 2, "uuid": "x", "v": 1}, {"id": 1, "uuid": "y", "v": 1}])", "third.json");
    EXPECT_EQ(keys()->currentText(), QStringLiteral("id"));
    QSignalSpy compared(diff(), &workspace::DiffView::compared);
    // Changing the index is enough to start a comparison. The uuids are a and b on the left and x
    // and y on the right, so no record finds a partner: two removed and two added, although the
    // ids match.
    keys()->setCurrentIndex(keys()->findText(QStringLiteral("uuid")));
    ASSERT_TRUE(compared.wait(10000));
    EXPECT_EQ(summary(), QStringLiteral("0 geändert · 2 hinzugefügt · 2 entfernt · 0 unverändert · 0 ohne Schlüssel"));
    closeView();
    openView();
    // The spy already holds the earlier result; wait() asks for another emission, so the old one
    // cannot satisfy it.
    ASSERT_TRUE(compared.wait(10000)) << "reopening prepares and compares again";
    // Preparing again would propose id, so seeing uuid shows that the user's choice was kept.
    EXPECT_EQ(keys()->currentText(), QStringLiteral("uuid"));
}

TEST_F(DiffViewTest, IgnoredFieldsAndDuplicateKeys)
{
    openDocument(R"([{"id": 1, "v": 1, "updatedAt": "mon"}, {"id": 2, "v": 2, "updatedAt": "mon"}])", "left.json");
    openView();
    // Only updatedAt differs, and it is in the default list of ignored fields.
    loadSecond(R"([{"id": 1, "v": 1, "updatedAt": "tue"}, {"id": 2, "v": 2, "updatedAt": "wed"}])", "right.json");
    EXPECT_EQ(message(), QStringLiteral("Keine Unterschiede gefunden."));

    // With an empty list all fields count; the run below picks the new list up.
    find<QLineEdit>("diffIgnoreFields")->clear();
    run();
    EXPECT_EQ(summary(), QStringLiteral("2 geändert · 0 hinzugefügt · 0 entfernt · 0 unverändert · 0 ohne Schlüssel"));
    ASSERT_EQ(list()->boxCount(), 2);
    EXPECT_TRUE(list()->isVisible());
    // A reference into the current result, to be used only before another comparison replaces that
    // result.
    const workspace::DiffBox& box = list()->content()->boxes[0];
    ASSERT_EQ(box.lines.size(), 1u);
    EXPECT_EQ(box.lines[0].path, QStringLiteral("updatedAt"));
    // Values are shown as JSON text, so a string keeps its quotes.
    EXPECT_EQ(box.lines[0].left, QStringLiteral("\"mon\""));
    EXPECT_EQ(box.lines[0].right, QStringLiteral("\"tue\""));
    EXPECT_TRUE(list()->buttonRect(0, -1).isEmpty()) << "a changed record has no record button";

    // A key that repeats shows only the duplicates.
    m_chosen = file("dup.json", R"([{"id": 1}, {"id": 1}, {"id": "x"}, {"id": "x"}, {"id": 3}])");
    QSignalSpy compared(diff(), &workspace::DiffView::compared);
    QTest::mouseClick(find<QPushButton>("btnDiffLoad"), Qt::LeftButton);
    // The signal also comes when the comparison ends with duplicates instead of a result.
    ASSERT_TRUE(compared.wait(10000));
    EXPECT_EQ(message(), QStringLiteral("Schlüsselfeld ist nicht eindeutig. Doppelte Werte: 1, x"));
    EXPECT_FALSE(list()->isVisible());
}

TEST_F(DiffViewTest, TakingRecordsOverIsOneUndoStepEach)
{
    openDocument(R"([{"id": 1}, {"id": 2}, {"id": 4}])", "left.json");
    openView();
    loadSecond(R"([{"id": 1}, {"id": 3, "n": "x"}, {"id": 2}])", "right.json");
    // Ids 1 and 2 are in both files. 4 is missing on the right and 3 on the left, which gives one
    // removed and one added box, the removed one first.
    ASSERT_EQ(list()->boxCount(), 2);
    EXPECT_EQ(list()->content()->boxes[0].status, workspace::DiffStatus::Removed);
    EXPECT_EQ(list()->content()->boxes[1].status, workspace::DiffStatus::Added);

    // The added record goes to the end of the array.
    click(1, -1);
    EXPECT_EQ(document(), R"([{"id":1},{"id":2},{"id":4},{"id":3,"n":"x"}])");
    EXPECT_EQ(note(), QStringLiteral("Änderung übernommen."));
    EXPECT_TRUE(ed()->isModified());
    // The comparison after the take-over finds 1, 2 and 3 on both sides, so the box for 4 is the
    // one left.
    ASSERT_EQ(list()->boxCount(), 1);
    EXPECT_EQ(summary(), QStringLiteral("0 geändert · 0 hinzugefügt · 1 entfernt · 3 unverändert · 0 ohne Schlüssel"));

    // Taking a removed record over deletes it from the document, here from the middle of the
    // array.
    click(0, -1);
    EXPECT_EQ(document(), R"([{"id":1},{"id":2},{"id":3,"n":"x"}])");
    EXPECT_EQ(message(), QStringLiteral("Keine Unterschiede gefunden."));

    // Each take-over is undone on its own; the appended record is a copy of the second file's.
    ed()->undo();
    // The first undo puts 4 back at its old place in front of the appended 3; the second, through
    // the toolbar, takes the append back.
    EXPECT_EQ(document(), R"([{"id":1},{"id":2},{"id":4},{"id":3,"n":"x"}])");
    QTest::mouseClick(find<QToolButton>("btnUndo"), Qt::LeftButton);
    EXPECT_EQ(document(), R"([{"id":1},{"id":2},{"id":4}])");
}

TEST_F(DiffViewTest, TakingChangesOverCreatesAndRemovesMembers)
{
    // The records sit in an array inside an array: their path reads root["0"].
    openDocument(R"([[{"id": 1, "name": "a", "address": {"zip": "1"}, "old": true}, {"id": 2}]])", "left.json");
    openView();
    loadSecond(R"([{"id": 1, "name": "b", "address": {"zip": "1", "city": "Berlin"}}, {"id": 2}])", "right.json");
    ASSERT_EQ(list()->boxCount(), 1);
    // A copy, not a reference, because the clicks below replace the list's content.
    const auto lines = list()->content()->boxes[0].lines;
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].path, QStringLiteral("name"));
    EXPECT_EQ(lines[1].path, QStringLiteral("address.city"));
    // No value on the left means that the first file lacks the member; below, no value on the
    // right means that the second one does.
    EXPECT_EQ(lines[1].left, std::nullopt);
    EXPECT_EQ(lines[2].path, QStringLiteral("old"));
    EXPECT_EQ(lines[2].right, std::nullopt);

    // Takes over the second line, address.city. The member is created inside the existing address
    // object, and the other two differences stay.
    click(0, 1);
    EXPECT_EQ(document(), R"([[{"id":1,"name":"a","address":{"zip":"1","city":"Berlin"},"old":true},{"id":2}]])");
    ASSERT_EQ(list()->content()->boxes.at(0).lines.size(), 2u) << "the change taken over is gone";

    // A member the second file lacks is removed.
    click(0, 1);
    EXPECT_EQ(document(), R"([[{"id":1,"name":"a","address":{"zip":"1","city":"Berlin"}},{"id":2}]])");
    // name is the last line left, and after it the records are equal.
    click(0, 0);
    EXPECT_EQ(document(), R"([[{"id":1,"name":"b","address":{"zip":"1","city":"Berlin"}},{"id":2}]])");
    EXPECT_EQ(message(), QStringLiteral("Keine Unterschiede gefunden."));

    // Two undos take back name and then the removal of old. The city taken over first stays, so
    // each click was a step of its own.
    ed()->undo();
    ed()->undo();
    EXPECT_EQ(document(), R"([[{"id":1,"name":"a","address":{"zip":"1","city":"Berlin"},"old":true},{"id":2}]])");
}

TEST_F(DiffViewTest, AChangedDocumentIsComparedAgainBeforeAnythingIsTakenOver)
{
    openDocument(R"([{"id": 1, "v": 1}, {"id": 2, "v": 1}])", "left.json");
    openView();
    loadSecond(R"([{"id": 1, "v": 2}, {"id": 2, "v": 3}])", "right.json");
    ASSERT_EQ(list()->boxCount(), 2);

    // An edit made elsewhere (here: deleting the first record) moves the records.
    ed()->session().change([](editor::EditDocument& doc) { return doc.remove("root[0]"); });
    const std::string edited = document();
    // Passes false because the view answers with a message and does not compare again by itself.
    click(0, 0, false);
    EXPECT_EQ(note(), QStringLiteral("Das Dokument hat sich geändert. Bitte erneut vergleichen."));
    EXPECT_EQ(document(), edited);

    // The new comparison pairs id 2 as changed in box 0 and reports the deleted id 1 as added in
    // box 1.
    run();
    ASSERT_EQ(list()->boxCount(), 2);
    EXPECT_EQ(list()->content()->boxes[1].status, workspace::DiffStatus::Added);
    // Takes over v for id 2. The result has just that record, so the added one was not pulled in
    // along with it.
    click(0, 0);
    EXPECT_EQ(document(), R"([{"id":2,"v":3}])");
}

TEST_F(DiffViewTest, ShowingOrLoadingAnotherDocumentForgetsTheSecondFile)
{
    openDocument(R"([{"id": 1}])", "a.json");
    openView();
    loadSecond(R"([{"id": 2}])", "right.json");
    // The ids do not match, so there is one removed and one added box: a result that must not
    // survive the switch.
    ASSERT_EQ(list()->boxCount(), 2);
    closeView();

    openDocument(R"([{"id": 1}])", "b.json");
    // Opening b.json added a document instead of replacing the first one, so both remain available
    // for switching.
    ASSERT_EQ(m_workspace->documents().size(), 2u);
    openView();
    EXPECT_FALSE(diff()->hasSecondDocument());
    EXPECT_EQ(message(), QStringLiteral("Bitte eine zweite JSON-Datei laden."));
    EXPECT_EQ(summary(), QString());

    // Loaded again for the second document, so that switching back has something to forget too.
    loadSecond(R"([{"id": 2}])", "right.json");
    closeView();
    ASSERT_TRUE(m_workspace->activateDocument(m_workspace->documents().front().id));
    openView();
    EXPECT_FALSE(diff()->hasSecondDocument());
    EXPECT_EQ(message(), QStringLiteral("Bitte eine zweite JSON-Datei laden."));
    // The key list is back to its prompt entry; the fields of the forgotten file are gone.
    EXPECT_EQ(keys()->count(), 1);
}

TEST_F(DiffViewTest, ManyDifferencesShowTheFirst2000Boxes)
{
    std::string left = "[", right = "[";
    // Builds 2100 records that each differ in v, which is 100 more than the list shows.
    for (int i = 0; i < 2100; ++i) {
        left += (i ? "," : "") + std::string(R"({"id": )") + std::to_string(i) + R"(, "v": 0})";
        right += (i ? "," : "") + std::string(R"({"id": )") + std::to_string(i) + R"(, "v": 1})";
    }
    openDocument(left + "]", "left.json");
    openView();
    loadSecond(right + "]", "right.json");
    EXPECT_EQ(list()->boxCount(), 2000);
    EXPECT_EQ(list()->moreText(),
        QStringLiteral("100 weitere Unterschiede werden aus Performancegründen nicht dargestellt."));

    // The last box far down the list takes its change over like the first.
    click(1999, 0);
    EXPECT_EQ(core::toJson(ed()->jsonData()->at(1999)), R"({"id":1999,"v":1})");
    // 2099 differences remain after the take-over. The list fills up to 2000 again, so the rest
    // drops from 100 to 99.
    EXPECT_EQ(
        list()->moreText(), QStringLiteral("99 weitere Unterschiede werden aus Performancegründen nicht dargestellt."));
}

TEST_F(DiffViewTest, ClosingDuringAComparisonCancelsIt)
{
    std::string left = "[", right = "[";
    // 200000 records, each with another w, keep the comparison busy long enough to report progress
    // before it ends.
    for (int i = 0; i < 200000; ++i) {
        left += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i) + R"(,"v":[1,2,3],"w":"abc"})";
        right += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i) + R"(,"v":[1,2,3],"w":"abd"})";
    }
    openDocument(left + "]", "left.json");
    openView();
    // Closed as soon as the comparison reports progress, so while it runs.
    QSignalSpy cancelled(diff(), &workspace::DiffView::comparisonCancelled);
    QSignalSpy compared(diff(), &workspace::DiffView::compared);
    // The queue names its current operation, so the handler closes the view for the comparison and
    // ignores progress of anything else. The connection is in place before the load, because the
    // comparison starts right after it.
    auto closer = QObject::connect(&ed()->queue(), &editor::OperationQueue::progress, diff(), [this] {
        if (ed()->queue().currentName() == QLatin1String("compare"))
            closeView();
    });
    // Passes false, since the comparison is going to be cancelled and its result signal must not
    // be awaited.
    loadSecond(right + "]", "right.json", false);
    // The cancellation may already have happened while the load was awaited, so the count is
    // checked before waiting.
    ASSERT_TRUE(cancelled.count() || cancelled.wait(20000));
    // Left connected, the handler would also close the view during the comparison started by the
    // reopening below.
    QObject::disconnect(closer);
    // The cancelled work has to leave the queue first, so that the checks below see its final
    // state.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ed()->isBusy(); }, 10000));
    EXPECT_FALSE(find<QWidget>("diffOverlay")->isVisible());
    // A cancelled comparison reports its own signal and not also a result.
    EXPECT_EQ(compared.count(), 0);
    EXPECT_FALSE(diff()->isComparing());

    // The second file stays: opening the view again compares again.
    openView();
    // The full comparison now runs to its end, hence the longer limit.
    ASSERT_TRUE(compared.wait(30000));
    // All 200000 records differ, and the list still stops at 2000 boxes.
    EXPECT_EQ(list()->boxCount(), 2000);
}

} // namespace
