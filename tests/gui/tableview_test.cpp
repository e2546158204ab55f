// The table view over the real widgets: opening, filter, rules, sort, pinned, hidden and
// moved columns, the state kept per tab, and the Excel export: read back by openpyxl, its
// target folder and its cancellation.

#include "tests/gui/appviewtest.h"

#include "interface/editor/document/editor.h"
#include "interface/editor/document/model/documentsession.h"
#include "interface/editor/tree/treeview.h"
#include "interface/editor/ui/model/preferences.h"
#include "interface/editor/ui/notification.h"
#include "interface/tools/tools.h"
#include "interface/window/appview.h"
#include "interface/workspace/model/workspacestore.h"
#include "interface/workspace/table/columnpanel.h"
#include "interface/workspace/table/tablegrid.h"
#include "interface/workspace/table/tableview.h"
#include "interface/workspace/workspace.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdio>

using namespace voxtrel;

namespace {

// Sets the table up over a real view. Rows are prepared asynchronously, so the helpers share one
// pattern: create the spy, act, then wait for rowsPrepared. What is shown is read from the grid's
// content, not from pixels.
class TableViewTest : public test::AppViewTest {
protected:
    TableViewTest()
    {
        m_workspace = new workspace::Workspace(m_view);
        new tools::Tools(m_view); // the JSONPath bar a saved view's query runs in
        // The size is fixed because tests click at computed pixel positions and depend on how many
        // rows and panel entries fit into view.
        m_window.resize(1400, 800);
        m_view->resize(1400, 800);
        m_window.show();
        // Exports go to the test's temporary folder and not to the user's downloads.
        m_view->chooser().setDownloadFolder(m_dir.path());
    }

    void open(const std::string& content, const char* name = "t.json")
    {
        // hasDocument() alone would not do for a second document in the same test, since the first
        // one already makes it true; the busy check covers the load. A failed ASSERT leaves only
        // this helper, and the calling test goes on.
        m_view->open(file(name, content));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !m_view->editor()->isBusy() && m_view->editor()->hasDocument(); }, 10000));
    }
    workspace::TableView* table() const { return m_workspace->tableView(); }
    workspace::TableGrid* grid() const
    {
        return m_view->findChild<workspace::TableGrid*>(QStringLiteral("tableScroll"));
    }
    // Gives the first descendant with this type and object name, or nullptr if either does not
    // match.
    template <class W> W* find(const char* name) const { return m_view->findChild<W*>(QString::fromLatin1(name)); }
    // ⌘T in the tree.
    void pressTableKey()
    {
        // Does not wait for rows, so it also serves where none will come: a refused document, or a
        // table that is opened again unchanged.
        m_view->tree()->list()->setFocus();
        QTest::keyClick(m_view->tree()->list(), Qt::Key_T, Qt::ControlModifier);
    }
    // Opens the view (⌘T) and waits for its rows.
    void showTable()
    {
        // The spy exists before the key press, so no signal is lost. On a timeout the message
        // carries the notification, where a refusal gives its reason.
        QSignalSpy prepared(table(), &workspace::TableView::rowsPrepared);
        pressTableKey();
        ASSERT_TRUE(prepared.wait(10000))
            << notification().toStdString() << " visible " << find<QWidget>("tableOverlay")->isVisible();
    }
    // Waits for the rows after a change made by `act`.
    void after(const std::function<void()>& act)
    {
        // wait() counts only signals that arrive while it runs, so `act` has to cause rows that
        // are prepared later. An action that changes nothing runs into the 5 seconds and fails.
        QSignalSpy prepared(table(), &workspace::TableView::rowsPrepared);
        act();
        ASSERT_TRUE(prepared.wait(5000));
    }
    // The first column's cells of the rows shown, as drawn.
    std::string column(const char* name) const
    {
        const auto& c = grid()->content();
        // The name has to be a visible column, because its position among them also selects the
        // key. Hidden columns are not in this list.
        const auto at = std::find(c.columns.begin(), c.columns.end(), name) - c.columns.begin();
        std::string out;
        // `order` holds the indices of the rows left after filter and sort, so the result follows
        // the screen and not the document. With rows sorted by n it reads "5,11,12,30,null".
        for (uint32_t r : *c.order) {
            // A record without the field gives an empty text, a JSON null the text "null"; the
            // expected strings tell the two apart.
            const core::Value* cell = core::tableCell(c.table->rows.at(r), c.keys[static_cast<size_t>(at)], name);
            out += (out.empty() ? "" : ",") + core::tableCellText(cell).text;
        }
        return out;
    }
    // The visible columns in drawing order, pinned ones first, joined by spaces so that tests can
    // compare a prefix.
    std::string visible() const
    {
        std::string out;
        for (const std::string& name : grid()->content().columns)
            out += (out.empty() ? "" : " ") + name;
        return out;
    }
    // The panel's row of a column. The panel makes rows for the columns in view only: one
    // out of view is scrolled to by the panel's scroll bar, a page at a time from the top.
    QWidget* panelRow(const char* column) const
    {
        auto* panel = find<workspace::ColumnPanel>("columnPanel");
        auto inView = [&]() -> QWidget* {
            for (QWidget* row : panel->findChildren<QWidget*>(QStringLiteral("columnRow")))
                if (row->isVisibleTo(panel) && row->property("column").toString() == QLatin1String(column))
                    return row;
            return nullptr;
        };
        // Tried before any scrolling, so a row already in view leaves the panel where it is and
        // widget pointers held by a test stay comparable.
        if (QWidget* row = inView())
            return row;
        QCoreApplication::processEvents(); // the panel's layout after it opened
        QScrollBar* bar = panel->verticalScrollBar();
        // setValue clamps to the maximum, so the last step always shows the end of the list. With
        // a maximum of 250 and a page of 100 it looks at 0, 100, 200 and 250, then gives up with
        // nullptr.
        for (int at = 0;; at += bar->pageStep()) {
            bar->setValue(at);
            if (QWidget* row = inView())
                return row;
            if (at >= bar->maximum())
                return nullptr;
        }
    }
    // The panel's rows that exist as widgets in view.
    int panelRows() const
    {
        auto* panel = find<workspace::ColumnPanel>("columnPanel");
        int n = 0;
        // Adds a bool, so each visible row counts one and each hidden one nothing.
        for (QWidget* row : panel->findChildren<QWidget*>(QStringLiteral("columnRow")))
            n += row->isVisibleTo(panel);
        return n;
    }
    QString notification() const
    {
        // Before the first notification the label may not exist; that reads as an empty text.
        return find<QLabel>("notification") ? find<QLabel>("notification")->text() : QString();
    }
    // Clicks the export button and waits for the export's end: its file, or empty.
    QString exportExcel()
    {
        QSignalSpy exported(table(), &workspace::TableView::exported);
        QTest::mouseClick(find<QToolButton>("btnTableExport"), Qt::LeftButton);
        // wait() sees only signals that come after it starts, so one already recorded has to be
        // checked first. "(no end)" keeps a missing signal apart from the empty path of a refused
        // or cancelled export.
        if (exported.isEmpty() && !exported.wait(10000)) // an export refused at once ends within the click
            return QStringLiteral("(no end)");
        return exported.first().first().toString();
    }
    // The workbook's sheet "Daten" as openpyxl reads it: rows joined by "|", cells by ",",
    // each cell as Python's repr (so a text '12' differs from a number 12). Empty when
    // openpyxl is missing.
    std::string readBack(const QString& xlsx) const
    {
        if (std::system("/usr/bin/python3 -c 'import openpyxl' 2>/dev/null") != 0)
            return std::string();
        const std::string out = (m_dir.path() + QStringLiteral("/rows.txt")).toStdString();
        const std::string cmd
            = "/usr/bin/python3 -c \"import openpyxl,sys; ws=openpyxl.load_workbook(sys.argv[1])['Daten']; "
              "print('|'.join(','.join(repr(c.value) for c in r) for r in ws.iter_rows()))\" '"
            + xlsx.toStdString() + "' > '" + out + "'";
        // A workbook that openpyxl cannot load, or one without the sheet, makes Python exit with
        // an error and is recorded as a failure here.
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        std::ifstream in(out);
        std::string rows;
        // The command prints a single line, rows being joined by "|", so one getline takes the
        // whole sheet.
        std::getline(in, rows);
        return rows;
    }

    workspace::Workspace* m_workspace;
};

// Only the first record has tags and an address, which leaves gaps in those columns. Record 3 has
// a null to sort and filter, and "Bern" shares its beginning with "Berlin" but must not match it.
const char* kCities = R"({"meta": 1, "users": [
    {"id": 1, "city": "Berlin", "n": 12, "tags": ["a", "b", "c", "d"], "address": {"zip": "10115"}},
    {"id": 2, "city": "Bern", "n": 5},
    {"id": 3, "city": "Berlin", "n": null},
    {"id": 4, "city": "Köln", "n": 30},
    {"id": 5, "city": "Berlin", "n": 11}]})";

} // namespace

TEST_F(TableViewTest, OpensFiltersSortsAndKeepsItsState)
{
    open(kCities);
    showTable();
    EXPECT_EQ(find<QLabel>("tableTitle")->text(), QStringLiteral("Tabellenansicht – root (5 Zeilen)"));
    // Plain fields come first in name order, then those flattened out of nested values. The four
    // tags get a length column and columns for their first three elements only.
    EXPECT_EQ(visible(), "city id n address.zip tags.length tags[0] tags[1] tags[2]");
    EXPECT_EQ(column("tags.length"), "4,,,,");
    EXPECT_EQ(find<QLabel>("tableInfo")->text(), QStringLiteral("Zeilen 1–5 von 5"));

    // Full-text filter after its pause, then a rule on top of it.
    after([&] { QTest::keyClicks(find<QLineEdit>("tableFilterInput"), QStringLiteral("BERLIN")); });
    // The filter ignores case: "BERLIN" finds records 1, 3 and 5.
    EXPECT_EQ(column("id"), "1,3,5");
    EXPECT_EQ(find<QLabel>("tableInfo")->text(), QStringLiteral("Zeilen 1–3 von 3 (gefiltert aus 5)"));
    QTest::mouseClick(find<QToolButton>("btnTableColumns"), Qt::LeftButton);
    after([&] {
        auto* op = panelRow("n")->findChild<QComboBox*>(QStringLiteral("columnOperator"));
        op->setCurrentIndex(op->findData(QStringLiteral("gt")));
    });
    after([&] {
        QTest::keyClicks(
            panelRow("n")->findChild<QLineEdit*>(QStringLiteral("columnFilterValue")), QStringLiteral("10"));
    });
    // Both conditions hold together: of the three Berlin records n is 12, null and 11. Greater
    // than 10 keeps 1 and 5, and null does not pass.
    EXPECT_EQ(column("id"), "1,5");

    // Sorting by a header click, then the other way; null stays last.
    after([&] {
        // Selecting all and pressing Backspace empties the field by keyboard, so the filter reacts
        // as it does to typing.
        QTest::keyClick(find<QLineEdit>("tableFilterInput"), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(find<QLineEdit>("tableFilterInput"), Qt::Key_Backspace);
    });
    after([&] {
        auto* op = panelRow("n")->findChild<QComboBox*>(QStringLiteral("columnOperator"));
        op->setCurrentIndex(0);
    });
    // Operator 0 switches the rule off: all five rows are back although the value 10 still stands
    // in its field.
    EXPECT_EQ(column("id"), "1,2,3,4,5");
    // n is the third column after city and id, so its header starts behind the row numbers and two
    // column widths; 20 more pixels land inside it. This holds while the columns have their
    // default width and order.
    const int nX = workspace::kTableNumberWidth + 2 * workspace::kTableColumnWidth + 20;
    after([&] { QTest::mouseClick(grid(), Qt::LeftButton, {}, QPoint(nX, 10)); });
    EXPECT_EQ(column("n"), "5,11,12,30,null");
    after([&] { QTest::mouseClick(grid(), Qt::LeftButton, {}, QPoint(nX, 10)); });
    EXPECT_EQ(column("n"), "30,12,11,5,null");

    // Pin, hide and move columns.
    after([&] {
        QTest::mouseClick(panelRow("n")->findChild<QToolButton*>(QStringLiteral("columnPin")), Qt::LeftButton);
    });
    EXPECT_EQ(visible().substr(0, 7), "n city ");
    EXPECT_EQ(grid()->content().pinned, 1u);
    after([&] { panelRow("id")->findChild<QCheckBox*>(QStringLiteral("columnVisible"))->click(); });
    EXPECT_EQ(visible().substr(0, 20), "n city address.zip t");
    // The move works on the full column list, where the hidden id still has its place: city, id, n
    // becomes id, city, n. The visible order therefore stays the same.
    after([&] {
        QTest::mouseClick(panelRow("city")->findChild<QToolButton*>(QStringLiteral("columnRight")), Qt::LeftButton);
    });
    EXPECT_EQ(visible().substr(0, 7), "n city ") << "a pinned column stays first";
    EXPECT_EQ(table()->allColumns()[0], "id");
    EXPECT_EQ(table()->allColumns()[1], "city") << "city moved right past id: " << table()->allColumns()[0];

    // Closed and opened again on the same array: everything as it was, no new build.
    QTest::keyClick(find<QWidget>("tableOverlay"), Qt::Key_Escape);
    EXPECT_FALSE(find<QWidget>("tableOverlay")->isVisible());
    QSignalSpy built(table(), &workspace::TableView::tableBuilt);
    pressTableKey();
    EXPECT_TRUE(find<QWidget>("tableOverlay")->isVisible());
    // No build took place, so the rows, the sort and the pinned column come from the table kept
    // since it was closed.
    EXPECT_EQ(built.count(), 0);
    EXPECT_EQ(column("n"), "30,12,11,5,null");

    // An edit drops the table: the next opening builds it again.
    QTest::keyClick(find<QWidget>("tableOverlay"), Qt::Key_Escape);
    // The removed node lies outside the users array, and the table is dropped all the same: an
    // edit anywhere in the document counts.
    m_view->editor()->session().change([](editor::EditDocument& doc) { return doc.remove("root.meta"); });
    showTable();
    // The spy has been counting since before the reopening above, so this 1 is the build after the
    // edit alone.
    EXPECT_EQ(built.count(), 1);
}

TEST_F(TableViewTest, ScrollsByWheelKeysAndBars)
{
    std::string doc = "[";
    for (int i = 0; i < 3000; ++i)
        doc += (i ? "," : "") + std::string("{\"i\": ") + std::to_string(i) + "}";
    open(doc + "]");
    showTable();
    auto* vertical = find<QScrollBar>("tableVerticalScrollbar");
    const int sight = grid()->rowsInSight();
    // The bar ends where the last row reaches the lower edge, so the end of the range still shows
    // a full page.
    EXPECT_EQ(vertical->maximum(), 3000 - sight);
    grid()->setFocus();
    QTest::keyClick(grid(), Qt::Key_PageDown);
    EXPECT_EQ(grid()->firstRow(), sight);
    QTest::keyClick(grid(), Qt::Key_Down);
    EXPECT_EQ(vertical->value(), sight + 1);
    QTest::keyClick(grid(), Qt::Key_End);
    EXPECT_EQ(grid()->firstRow(), 3000 - sight);
    // Back to row 0, so that the wheel check below starts from a known place.
    QTest::keyClick(grid(), Qt::Key_Home);
    // An angle of -240 is two notches downwards. The pixel delta is left empty, so the grid has to
    // work from the angle: 200 / 28 gives 7 whole rows.
    QWheelEvent wheel(QPointF(100, 100), grid()->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, -240),
        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid(), &wheel);
    EXPECT_EQ(grid()->firstRow(), 7) << "200 pixels are seven rows of 28";
    vertical->setValue(100);
    EXPECT_EQ(grid()->firstRow(), 100);
    // The text counts from one while firstRow() counts from zero, so row 100 reads as 101.
    EXPECT_TRUE(find<QLabel>("tableInfo")->text().startsWith(QStringLiteral("Zeilen 101–")));
}

TEST_F(TableViewTest, RefusesWithoutRecordsAndLimitsVisibleColumns)
{
    open("[1, 2, 3]");
    // Only the key and no wait, because an array of plain numbers yields no rows to be prepared.
    pressTableKey();
    EXPECT_EQ(notification(), QStringLiteral("Kein Array von Objekten gefunden für Tabellenansicht."));
    EXPECT_FALSE(find<QWidget>("tableOverlay")->isVisible());

    std::string wide = "[{";
    // Counting from 1000 gives every name four digits, so name order is number order and c1240 is
    // certain to lie past the first 200.
    for (int i = 0; i < 250; ++i)
        wide += (i ? "," : "") + std::string("\"c") + std::to_string(1000 + i) + "\": " + std::to_string(i);
    open(wide + "}]", "wide.json");
    showTable();
    EXPECT_EQ(grid()->content().columns.size(), 200u);
    QTest::mouseClick(find<QToolButton>("btnTableColumns"), Qt::LeftButton);
    auto* box = panelRow("c1240")->findChild<QCheckBox*>(QStringLiteral("columnVisible"));
    EXPECT_FALSE(box->isChecked());
    // Clicked without after(): at the limit of 200 the click is refused, so no new rows would
    // arrive.
    box->click();
    EXPECT_EQ(notification(), QStringLiteral("Zuerst eine andere Spalte ausblenden."));
    // The row is looked up afresh, since the panel may have remade it after the refused click.
    EXPECT_FALSE(panelRow("c1240")->findChild<QCheckBox*>(QStringLiteral("columnVisible"))->isChecked());
    EXPECT_EQ(grid()->content().columns.size(), 200u);
}

TEST_F(TableViewTest, ExportsWhatIsShown)
{
    std::string doc = "[";
    // keep is true for every third record, ids 0, 3, 6 and 9, which the rule below leaves over.
    for (int i = 0; i < 10; ++i)
        doc += (i ? "," : "") + std::string("{\"id\": ") + std::to_string(i)
            + ", \"keep\": " + (i % 3 == 0 ? "true" : "false") + ", \"name\": \"n" + std::to_string(i) + "\"}";
    open(doc + "]");
    showTable();
    QTest::mouseClick(find<QToolButton>("btnTableColumns"), Qt::LeftButton);
    after([&] {
        auto* op = panelRow("keep")->findChild<QComboBox*>(QStringLiteral("columnOperator"));
        op->setCurrentIndex(op->findData(QStringLiteral("eq")));
    });
    after([&] {
        QTest::keyClicks(
            panelRow("keep")->findChild<QLineEdit*>(QStringLiteral("columnFilterValue")), QStringLiteral("true"));
    });
    const int idX = workspace::kTableNumberWidth + 20;
    after([&] { QTest::mouseClick(grid(), Qt::LeftButton, {}, QPoint(idX, 10)); });
    // The first click sorts ascending, the second turns the order round.
    after([&] { QTest::mouseClick(grid(), Qt::LeftButton, {}, QPoint(idX, 10)); });
    EXPECT_EQ(column("id"), "9,6,3,0");
    // Every name contains an "n", so this filter removes nothing; the export then runs with rule,
    // sort and text filter all active.
    after([&] { QTest::keyClicks(find<QLineEdit>("tableFilterInput"), QStringLiteral("n")); });

    const QString path = exportExcel();
    ASSERT_FALSE(path.isEmpty()) << notification().toStdString();
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("export_")));
    EXPECT_EQ(notification(), QStringLiteral("Excel exportiert: ") + QFileInfo(path).fileName());
    // The file and its notification are already checked at this point; without openpyxl only the
    // look at the cells is skipped.
    const std::string rows = readBack(path);
    if (rows.empty())
        GTEST_SKIP() << "python3-openpyxl is not installed";
    // The "#" column numbers the exported rows from 1 in the order shown, so id 9 stands in row 1.
    // True without quotes shows that booleans stay booleans in the workbook.
    EXPECT_EQ(rows, "'#','id','keep','name'|1,9,True,'n9'|2,6,True,'n6'|3,3,True,'n3'|4,0,True,'n0'");
}

TEST_F(TableViewTest, NumbersThatBinary64WouldChangeAreWrittenAsTheirDigits)
{
    // 9007199254740993 is 2^53 + 1, which binary64 rounds to an even neighbour; 1e400 overflows
    // it; the last number collapses to 0.1. 0.1 and 1.5e3 keep their value.
    open(R"([{"n": 9007199254740993}, {"n": 12345678901234567890}, {"n": 1e400}, {"n": 0.1}, {"n": 1.5e3},
        {"n": 0.1000000000000000000001}])");
    showTable();
    const QString path = exportExcel();
    ASSERT_FALSE(path.isEmpty()) << notification().toStdString();
    EXPECT_EQ(notification().toStdString(),
        QStringLiteral("Excel exportiert: %1 – 4 Zahlen als Text geschrieben, um ihre Ziffern zu erhalten")
            .arg(QFileInfo(path).fileName())
            .toStdString());
    const std::string rows = readBack(path);
    if (rows.empty())
        GTEST_SKIP() << "python3-openpyxl is not installed";
    // Quotes mark the four cells written as text. 1.5e3 stays a number and comes back as 1500, so
    // only the value counts there and not the spelling.
    EXPECT_EQ(rows,
        "'#','n'|1,'9007199254740993'|2,'12345678901234567890'|3,'1e400'|4,0.1|5,1500|6,'0.1000000000000000000001'");
}

TEST_F(TableViewTest, ExportsIntoTheDownloadsFolderOrWhereTheSaveDialogSays)
{
    // A fresh account: a home without a downloads folder.
    const QByteArray home = qgetenv("HOME");
    const QString freshHome = m_dir.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(freshHome));
    qputenv("HOME", freshHome.toLocal8Bit());
    // Puts HOME back in a destructor, so it also happens when a failed ASSERT leaves the test
    // early; later tests in this process would otherwise run with the temporary home.
    struct Restore {
        QByteArray home;
        ~Restore() { qputenv("HOME", home); }
    } restore { home };
    std::vector<QString> asked; // what the save dialog proposed
    QString answer;
    // The function reads `answer` anew at each call, so the test steers every export by setting
    // the variable beforehand. It refers to locals and is meant for this test's exports alone.
    m_view->chooser().setSaveDialog([&](const QString& proposed, const QString& filter) {
        asked.push_back(proposed);
        EXPECT_EQ(filter, QStringLiteral("Excel (*.xlsx)"));
        return answer;
    });
    open(R"([{"a": 1}, {"a": 2}])");
    showTable();

    // The desktop's downloads folder is made where it is missing.
    m_view->chooser().setDownloadFolder(QString());
    const QString downloads = QDir(freshHome).filePath(QStringLiteral("Downloads"));
    QString path = exportExcel();
    EXPECT_EQ(QFileInfo(path).absolutePath().toStdString(), downloads.toStdString()) << notification().toStdString();
    EXPECT_TRUE(QFileInfo(path).isFile());
    // The folder could be made, so the dialog was never asked.
    EXPECT_TRUE(asked.empty());

    // Any other missing folder is not made: the save dialog asks, starting at
    // home.
    const QString gone = m_dir.filePath(QStringLiteral("gone"));
    // Now a folder is named explicitly. It is missing as well, but unlike the default one it is
    // not created.
    m_view->chooser().setDownloadFolder(gone);
    answer = m_dir.filePath(QStringLiteral("chosen.xlsx"));
    path = exportExcel();
    EXPECT_EQ(path.toStdString(), answer.toStdString()) << notification().toStdString();
    EXPECT_TRUE(QFileInfo(path).isFile());
    EXPECT_EQ(notification().toStdString(), "Excel exportiert: chosen.xlsx");
    ASSERT_EQ(asked.size(), 1u);
    // The proposal combines the home folder with the usual export_ name; the missing folder plays
    // no part in it.
    EXPECT_EQ(QFileInfo(asked[0]).absolutePath().toStdString(), freshHome.toStdString());
    EXPECT_TRUE(QFileInfo(asked[0]).fileName().startsWith(QStringLiteral("export_")));
    EXPECT_FALSE(QFileInfo::exists(gone));

    // A dialog closed without a choice exports nothing.
    answer.clear();
    EXPECT_EQ(exportExcel().toStdString(), "");
    // The second entry shows that the dialog did come up again and that the empty path is its
    // answer, not an export refused earlier.
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_FALSE(QFileInfo::exists(gone));
}

TEST_F(TableViewTest, TheExportButtonCancelsARunningExport)
{
    std::string doc = "[";
    // 100,000 rows keep the export busy long enough for the second click to meet it still running.
    for (int i = 0; i < 100'000; ++i)
        doc += (i ? "," : "") + std::string("{\"i\": ") + std::to_string(i) + ", \"t\": \"row " + std::to_string(i)
            + "\"}";
    open(doc + "]");
    showTable();
    auto* button = find<QToolButton>("btnTableExport");
    // A spy of its own instead of exportExcel(), which would wait for the end and leave no moment
    // to cancel.
    QSignalSpy exported(table(), &workspace::TableView::exported);
    QTest::mouseClick(button, Qt::LeftButton);
    // The label changes within the first click, so the same button is at once the one that
    // cancels.
    EXPECT_TRUE(button->text().startsWith(QStringLiteral("✕ Abbrechen"))) << button->text().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(exported.wait(10000));
    EXPECT_EQ(exported.first().first().toString().toStdString(), "");
    EXPECT_EQ(notification().toStdString(), "Excel-Export abgebrochen");
    // With its label back, the button is ready to start an export again, which the last step of
    // this test tries out.
    EXPECT_EQ(button->text().toStdString(), "📥 Excel");
    EXPECT_EQ(
        QDir(m_dir.path()).entryList({ QStringLiteral("export_*") }, QDir::Files).join(QLatin1Char(',')).toStdString(),
        "")
        << "neither the workbook nor the file it is written to first is left";

    // The next click exports again.
    const QString path = exportExcel();
    EXPECT_TRUE(QFileInfo(path).isFile()) << notification().toStdString();
}

TEST_F(TableViewTest, TheContextMenuOpensTheArrayItSelects)
{
    open(R"({"a": {"list": [{"x": 1}, {"x": 2}]}, "b": [{"y": 1}]})");
    QSignalSpy prepared(table(), &workspace::TableView::rowsPrepared);
    // The entry of the tree's context menu on that array.
    const int64_t row = m_view->editor()->rowModel().indexOfPath("root.a");
    ASSERT_GE(row, 0);
    // The row model knows only rows that are unfolded, so the path is opened first; without this
    // the lookup below would find no row to dereference.
    m_view->editor()->expandToPath("root.a.list");
    m_view->editor()->showContextMenu(
        *m_view->editor()->rowModel().row(m_view->editor()->rowModel().indexOfPath("root.a.list")), QPoint(10, 10));
    // showContextMenu returns while the menu is there, so the test can look up the entry by name
    // and trigger it without a mouse.
    auto* menu = m_view->findChild<QMenu*>(QStringLiteral("contextMenu"));
    ASSERT_NE(menu, nullptr);
    QAction* entry = menu->findChild<QAction*>(QStringLiteral("ctxTableView"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), QStringLiteral("▦ Tabellenansicht"));
    entry->trigger();
    ASSERT_TRUE(prepared.wait(5000));
    // The document holds a second array of objects, root.b. The title and the single column x
    // prove that the chosen array was opened.
    EXPECT_EQ(find<QLabel>("tableTitle")->text(), QStringLiteral("Tabellenansicht – root.a.list (2 Zeilen)"));
    EXPECT_EQ(visible(), "x");
}

TEST_F(TableViewTest, SavedViewsCarryTheTableAndTreeAndFollowTheNextDocuments)
{
    open(R"([{"a": 1, "b": 2, "c": 3}, {"a": 4, "b": 5, "c": 6}])", "first.json");
    showTable();
    QTest::mouseClick(find<QToolButton>("btnTableColumns"), Qt::LeftButton);
    after([&] { panelRow("b")->findChild<QCheckBox*>(QStringLiteral("columnVisible"))->click(); });
    // With b hidden, c is the second visible column, hence one column width behind the row
    // numbers.
    const int cX = workspace::kTableNumberWidth + workspace::kTableColumnWidth + 20;
    after([&] { QTest::mouseClick(grid(), Qt::LeftButton, {}, QPoint(cX, 10)); });
    after([&] { QTest::mouseClick(grid(), Qt::LeftButton, {}, QPoint(cX, 10)); });
    EXPECT_EQ(visible(), "a c");
    QTest::keyClick(find<QWidget>("tableOverlay"), Qt::Key_Escape);
    // Line numbers and the query belong to the tree side of a view; they are set before saving so
    // that the view has both sides to carry.
    m_view->tree()->setShowLineNumbers(true);
    m_view->runAction(QStringLiteral("runJsonPath"), QStringLiteral("$[*].c"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_view->editor()->isBusy(); }, 5000));

    // Saved under a name in the dialog: it becomes the active view.
    QTest::mouseClick(find<QToolButton>("btnManageViews"), Qt::LeftButton);
    ASSERT_TRUE(find<QWidget>("viewsOverlay")->isVisible());
    EXPECT_EQ(find<QLabel>("viewsEmpty")->text(), QStringLiteral("Noch keine Ansichten gespeichert."));
    QTest::keyClicks(find<QLineEdit>("viewNameInput"), QStringLiteral("  Meine  "));
    QTest::mouseClick(find<QPushButton>("btnSaveView"), Qt::LeftButton);
    // The blanks around the typed name are trimmed before it is stored.
    EXPECT_EQ(notification(), QStringLiteral("Ansicht gespeichert: Meine"));
    EXPECT_TRUE(find<QLineEdit>("viewNameInput")->text().isEmpty());
    // A turn of the event loop, after which the list has its row for the new view.
    QTest::qWait(1);
    auto* row = find<QWidget>("viewRow");
    ASSERT_NE(row, nullptr);
    // The summary follows from the steps above: b hidden leaves 2 of 3 columns, no rule was set,
    // and a query was run.
    EXPECT_TRUE(row->findChild<QLabel*>(QStringLiteral("viewLabel"))
                    ->text()
                    .contains(QStringLiteral("2/3 Spalten · 0 Filter · JSONPath · Baumebene 1")));
    // Preferences hold JSON text, so the name is stored with its quotes, and later no active view
    // is the text null.
    EXPECT_EQ(
        m_view->preferences().read(QStringLiteral("voxtrel-active-view"), QString()), QStringLiteral("\"Meine\""));
    find<QPushButton>("btnCloseViews")->click();

    // The next document: the tree settings at once, the table's after its build.
    m_view->tree()->setShowLineNumbers(false);
    open(R"([{"a": 1, "b": 2, "c": 3, "d": 4}, {"a": 0, "b": 0, "c": 9, "d": 0}])", "second.json");
    EXPECT_TRUE(m_view->tree()->showLineNumbers());
    // Its query too, run on the new document.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_view->editor()->isBusy(); }, 5000));
    EXPECT_EQ(m_view->session()->pathQuery(), QStringLiteral("$[*].c"));
    // The second document has two records with a c each, so two matches show that the query ran on
    // it and was not just copied over.
    EXPECT_EQ(m_view->session()->search().matches.size(), 2u);
    QSignalSpy prepared(table(), &workspace::TableView::rowsPrepared);
    pressTableKey();
    ASSERT_TRUE(prepared.wait(5000));
    // b stays hidden as saved; d, which the view has never seen, is shown.
    EXPECT_EQ(visible(), "a c d");
    EXPECT_EQ(column("c"), "9,3") << "sorted by c, descending, as saved";

    // The list applies it with the notification; deleting it leaves no active view.
    auto* select = find<QComboBox>("savedViewSelect");
    // Two entries for one view: the saved view stands at index 1, behind an entry that is no view.
    ASSERT_EQ(select->count(), 2);
    EXPECT_EQ(select->itemText(1), QStringLiteral("Meine"));
    // Emits the signal of a choice made by the user; setting the index from code would not emit
    // it.
    select->activated(1);
    EXPECT_EQ(notification(), QStringLiteral("Ansicht angewendet: Meine"));
    QTest::mouseClick(find<QToolButton>("btnManageViews"), Qt::LeftButton);
    QTest::mouseClick(
        find<QWidget>("viewRow")->findChild<QPushButton*>(QStringLiteral("btnDeleteView")), Qt::LeftButton);
    QTest::qWait(1);
    EXPECT_EQ(select->count(), 1);
    EXPECT_EQ(m_view->preferences().read(QStringLiteral("voxtrel-active-view"), QString()), QStringLiteral("null"));
    EXPECT_EQ(m_view->preferences().read(QStringLiteral("voxtrel-saved-views"), QString()), QStringLiteral("[]"));
}

// A tab restored on start comes back in the view it was left in, and then the active saved
// view's tree settings win over it, as over any newly loaded document.
TEST_F(TableViewTest, TheActiveViewsTreeSettingsWinOverARestoredTab)
{
    open(R"({"a": {"x": 1}, "b": {"y": 2}})", "first.json");
    m_view->runAction(QStringLiteral("expandAll"));
    // Expand-all is a mode of the rows and not a list of open paths, which is why it can carry
    // over to a document with other paths.
    ASSERT_TRUE(m_view->session()->rows().expandAllMode());
    QTest::mouseClick(find<QToolButton>("btnManageViews"), Qt::LeftButton);
    QTest::keyClicks(find<QLineEdit>("viewNameInput"), QStringLiteral("Alles offen"));
    QTest::mouseClick(find<QPushButton>("btnSaveView"), Qt::LeftButton);
    find<QPushButton>("btnCloseViews")->click();
    m_view->runAction(QStringLiteral("closeDocument"));
    m_workspace->initializeWorkspace(); // the start after the file opened above: nothing to restore

    // The restored tab was left with only its root open.
    const QString second = m_dir.filePath(QStringLiteral("second.json"));
    std::FILE* f = std::fopen(second.toLocal8Bit().constData(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(R"({"c": {"z": 3}, "d": [1, 2]})", f);
    std::fclose(f);
    core::ViewState left;
    left.expanded = { "root" };
    // Writes the stored workspace by hand, as if the last session had ended with this one tab open
    // and active; the call after it reads it back.
    m_view->preferences().write(QString::fromLatin1(workspace::kWorkspaceKey),
        QString::fromStdString(workspace::workspaceText({ { second.toStdString(), left } }, second.toStdString())));
    m_workspace->initializeWorkspace();
    // The path is compared too, so an earlier document cannot satisfy the wait.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m_view->session()->hasDocument() && m_view->session()->file().path == second; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_view->editor()->isBusy(); }, 5000));
    EXPECT_TRUE(m_view->session()->rows().expandAllMode());
    // With only its root open, as the tab was left, there would be three rows: root, c and d. Six
    // means that the saved view was applied after the tab's own state.
    EXPECT_EQ(m_view->session()->rows().rowCount(), 6); // root, c, z, d and its two elements
}

TEST_F(TableViewTest, ThePanelOverManyColumnsMakesTheRowsInViewAndTheTableFollowsIt)
{
    std::string doc = "[";
    for (int r = 0; r < 3; ++r) {
        doc += r ? ",{" : "{";
        // 300 columns, c1000 to c1299. The grid takes the first 200, so c1200 and all after it
        // start out hidden.
        for (int i = 0; i < 300; ++i)
            doc += (i ? ",\"c" : "\"c") + std::to_string(1000 + i) + "\": " + std::to_string(r * 1000 + i);
        doc += "}";
    }
    open(doc + "]");
    showTable();
    ASSERT_EQ(grid()->content().columns.size(), 200u);
    QTest::mouseClick(find<QToolButton>("btnTableColumns"), Qt::LeftButton);
    ASSERT_NE(panelRow("c1000"), nullptr);
    EXPECT_GT(panelRows(), 5);
    // The bounds are loose on purpose of layout: how many rows fit depends on fonts and style, but
    // it stays far from 300.
    EXPECT_LT(panelRows(), 60) << "rows for the columns in view, not for all 300";

    // Pinning: the column is drawn first and listed first; rows whose column stays in view
    // are kept as they are.
    QWidget* kept = panelRow("c1002");
    after([&] {
        QTest::mouseClick(panelRow("c1005")->findChild<QToolButton*>(QStringLiteral("columnPin")), Qt::LeftButton);
    });
    EXPECT_EQ(visible().substr(0, 12), "c1005 c1000 ");
    EXPECT_EQ(grid()->content().pinned, 1u);
    EXPECT_EQ(panelRow("c1005")->findChild<QToolButton*>(QStringLiteral("columnPin"))->text(), QStringLiteral("Lösen"));
    // Compares positions in the panel, so the pinned column is proved to be listed first there and
    // not just drawn first in the grid.
    EXPECT_LT(panelRow("c1005")->y(), panelRow("c1000")->y());
    // The same widget object as before the pin: a change updates the panel's rows without building
    // them all anew.
    EXPECT_EQ(panelRow("c1002"), kept);

    // Hiding by the check box.
    after([&] {
        QTest::mouseClick(panelRow("c1001")->findChild<QCheckBox*>(QStringLiteral("columnVisible")), Qt::LeftButton);
    });
    EXPECT_EQ(visible().substr(0, 18), "c1005 c1000 c1002 ");
    // One below the limit of 200, which makes the room that showing c1290 needs further down.
    EXPECT_EQ(grid()->content().columns.size(), 199u);
    EXPECT_FALSE(panelRow("c1001")->findChild<QCheckBox*>(QStringLiteral("columnVisible"))->isChecked());

    // A column far down, hidden from the start: scrolled to, shown and pinned.
    QWidget* far = panelRow("c1290");
    ASSERT_NE(far, nullptr);
    EXPECT_LT(panelRows(), 60);
    after([&] { QTest::mouseClick(far->findChild<QCheckBox*>(QStringLiteral("columnVisible")), Qt::LeftButton); });
    // Last, because its place in the full column list lies behind all the columns shown so far.
    EXPECT_EQ(grid()->content().columns.back(), "c1290");
    after([&] {
        // Looked up again by name, since showing the column may have given its panel row another
        // widget.
        QTest::mouseClick(panelRow("c1290")->findChild<QToolButton*>(QStringLiteral("columnPin")), Qt::LeftButton);
    });
    // The second pin lines up behind the first, and the unpinned columns follow in their old
    // order.
    EXPECT_EQ(visible().substr(0, 18), "c1005 c1290 c1000 ");
    EXPECT_EQ(grid()->content().pinned, 2u);
    EXPECT_EQ(table()->tableState().pinned, (std::vector<std::string> { "c1005", "c1290" }));
    // 100 columns were hidden from the start; c1001 was added and c1290 taken out, which makes 100
    // again.
    EXPECT_EQ(table()->tableState().hidden.size(), 100u);
}
