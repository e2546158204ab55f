// The data profile dialog over the real widgets: scope detection, analysis on the queue,
// the table, sampling, closing during a run, and the report's export.

#include "tests/gui/appviewtest.h"

#include "interface/editor/document/editor.h"
#include "interface/window/appview.h"
#include "interface/workspace/profile/profiledialog.h"
#include "interface/workspace/workspace.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <fstream>

using namespace voxtrel;

namespace {

// Drives the dialog by mouse clicks and reads results back from labels, table and exported file.
// The steps build on each other: open() loads a document and shows the dialog, analyse() produces
// a report, and only then is the export button enabled for exportReport(). Widgets are looked up
// by object name below the view, so the tests depend on those names. Loading, analysing and
// exporting finish in the event loop, so each helper waits for a state or a signal before the next
// step.
class ProfileDialogTest : public test::AppViewTest {
protected:
    ProfileDialogTest()
    {
        m_workspace = new workspace::Workspace(m_view);
        m_window.resize(1300, 800);
        m_view->resize(1300, 800);
        m_window.show();
    }
    // The assertions make this a void helper: a fatal failure returns from open() alone, and the
    // calling test goes on.
    void open(const std::string& content, const char* name)
    {
        // The button is clicked only after loading has ended, because the dialog takes its scopes
        // from the loaded document.
        m_view->open(file(name, content));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !m_view->editor()->isBusy() && m_view->editor()->hasDocument(); }, 10000));
        QTest::mouseClick(find<QToolButton>("btnDataProfile"), Qt::LeftButton);
        ASSERT_TRUE(find<QWidget>("profileOverlay")->isVisible());
    }
    template <class W> W* find(const char* name) const { return m_view->findChild<W*>(QString::fromLatin1(name)); }
    void analyse()
    {
        // The spy is connected before the click so that it covers the whole run. wait() needs a
        // signal that arrives while it is waiting, so this relies on the analysis ending in the
        // event loop and not inside the click.
        QSignalSpy done(m_workspace->profileDialog(), &workspace::ProfileDialog::analysed);
        QTest::mouseClick(find<QPushButton>("btnProfileAnalyze"), Qt::LeftButton);
        ASSERT_TRUE(done.wait(20000)) << find<QLabel>("profileStatus")->text().toStdString();
    }
    QString status() const { return find<QLabel>("profileStatus")->text(); }
    // Exports the report through the save dialog to report.EXT; checks the suggested name
    // and gives the file's text.
    void exportReport(const char* ext, const char* suggested, std::string& text)
    {
        QString proposed;
        const QString target = m_dir.filePath(QStringLiteral("report.") + QString::fromLatin1(ext));
        // Stands in for the native save dialog. The lambda refers to locals of this function, so
        // it is good only for the export made here.
        m_view->chooser().setSaveDialog([&](const QString& name, const QString&) {
            proposed = name;
            return target;
        });
        QSignalSpy exported(m_workspace->profileDialog(), &workspace::ProfileDialog::exported);
        QTest::mouseClick(find<QPushButton>("btnProfileExport"), Qt::LeftButton);
        ASSERT_TRUE(exported.wait(5000));
        // The signal also reports failed exports; its first argument tells success, and the status
        // line then goes into the test output.
        EXPECT_TRUE(exported.first().first().toBool()) << status().toStdString();
        EXPECT_EQ(proposed, m_dir.filePath(QString::fromLatin1(suggested)));
        std::ifstream in(target.toStdString());
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    workspace::Workspace* m_workspace;
};

// Builds an array of n objects whose fields differ on purpose: id is a plain number, name is null
// for even i, and v is a string when i is divisible by 3. For n = 3 that gives null, "x", null and
// "s", 1, 2; n = 0 gives an empty array.
std::string records(int n)
{
    std::string out = "[";
    for (int i = 0; i < n; ++i)
        out += (i ? "," : "") + std::string("{\"id\": ") + std::to_string(i)
            + ", \"name\": " + (i % 2 ? "\"x\"" : "null") + ", \"v\": " + (i % 3 ? std::to_string(i) : "\"s\"") + "}";
    return out + "]";
}

} // namespace

TEST_F(ProfileDialogTest, RecordsOfTheOneArrayOrTheWrapper)
{
    // Only employees is an array, company is an object, so the records can be found without a
    // choice by the user.
    open(R"({"employees": )" + records(3) + R"(, "company": {"name": "ACME"}})", "data.json");
    auto* recordsScope = find<QRadioButton>("profileScopeRecords");
    EXPECT_TRUE(recordsScope->isVisible());
    EXPECT_TRUE(recordsScope->isChecked());
    EXPECT_EQ(recordsScope->text(), QStringLiteral("Datensätze: employees (3)"));
    EXPECT_EQ(find<QLabel>("profileScopeHint")->text(), QStringLiteral("3 Datensätze unter employees"));
    EXPECT_FALSE(find<QPushButton>("btnProfileExport")->isEnabled());
    analyse();
    EXPECT_EQ(status(), QStringLiteral("3 / 3 Datensätze analysiert"));
    auto* table = find<QTableWidget>("profileTable");
    // One row per field, in the order id, name, v. This is fatal on failure because the cells read
    // next would be missing.
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("id"));
    // The ids 0, 1 and 2 give minimum 0, maximum 2 and mean 1.
    EXPECT_EQ(table->item(0, 6)->text(), QStringLiteral("0 / 2 / 1"));
    EXPECT_EQ(table->item(2, 1)->text(), QStringLiteral("string: 1, number: 2 ⚠ gemischt"));
    // Of the three names, those of records 0 and 2 are null.
    EXPECT_EQ(table->item(1, 3)->text(), QStringLiteral("2"));
    EXPECT_TRUE(find<QPushButton>("btnProfileExport")->isEnabled());

    // The wrapper alone is one record; changing the scope drops the report first.
    QTest::mouseClick(find<QRadioButton>("profileScopeDocument"), Qt::LeftButton);
    EXPECT_EQ(find<QRadioButton>("profileScopeDocument")->text(), QStringLiteral("Dokumenthülle (1 Objekt)"));
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_FALSE(find<QPushButton>("btnProfileExport")->isEnabled());
    analyse();
    EXPECT_EQ(status(), QStringLiteral("1 / 1 Datensätze analysiert"));

    // The report as JSON, suggested under the file's name without its extension.
    std::string text;
    ASSERT_NO_FATAL_FAILURE(exportReport("json", "data-profile.json", text));
    // The opening brace plus three times a line break and 22 characters makes 1 + 3 * 23 = 70,
    // which ends right after the third member.
    EXPECT_EQ(
        text.substr(0, 70), "{\n  \"file\": \"data.json\",\n  \"scope\": \"document\",\n  \"recordField\": null,");
}

TEST_F(ProfileDialogTest, TheReportAsCsvForSpreadsheets)
{
    open(records(4), "list.ndjson");
    analyse();
    auto* format = find<QComboBox>("profileFormat");
    // Selected by the item's data, so the label and position of the entry do not matter.
    format->setCurrentIndex(format->findData(QStringLiteral("csv")));
    std::string text;
    ASSERT_NO_FATAL_FAILURE(exportReport("csv", "list-profile.csv", text));
    // Three bytes of mark and seven of the quoted word make ten.
    EXPECT_EQ(text.substr(0, 10), "\xEF\xBB\xBF\"Datei\"") << "a byte order mark, then quoted cells";
}

TEST_F(ProfileDialogTest, NoRecordFieldSampleAndClosingStopsTheRun)
{
    // With two arrays there is no single record field, so only the whole document is offered.
    open(R"({"a": [1], "b": [2]})", "two.json");
    EXPECT_FALSE(find<QRadioButton>("profileScopeRecords")->isVisible());
    EXPECT_TRUE(find<QRadioButton>("profileScopeDocument")->isChecked());
    EXPECT_EQ(find<QRadioButton>("profileScopeDocument")->text(), QStringLiteral("Gesamtes Dokument"));
    EXPECT_FALSE(find<QRadioButton>("profileScopeSelected")->isEnabled());
    // Without hiding it here, the visibility check in the next open() would pass even if the
    // button did nothing.
    find<QWidget>("profileOverlay")->hide();

    // More records than the sample takes, so that 10000 analysed ones differ from a full run.
    open(records(25000), "many.json");
    QTest::mouseClick(find<QRadioButton>("profileCoverageSample"), Qt::LeftButton);
    analyse();
    EXPECT_TRUE(status().endsWith(QStringLiteral(" Datensätze analysiert — Stichprobe, keine Gesamtprüfung")))
        << status().toStdString();
    EXPECT_EQ(m_workspace->profileDialog()->report()->analyzedRecords, 10000u);

    // Closed while analysing: the run stops and no report remains.
    QTest::mouseClick(find<QRadioButton>("profileCoverageAll"), Qt::LeftButton);
    QTest::mouseClick(find<QPushButton>("btnProfileAnalyze"), Qt::LeftButton);
    // Lets the event loop run so that the cancel click meets an analysis already under way.
    QTest::qWait(30);
    QTest::mouseClick(find<QPushButton>("btnProfileCancel"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_view->editor()->isBusy(); }, 10000));
    // Gives results still queued at the end of the run a chance to arrive before checking that
    // none was kept.
    QTest::qWait(20);
    EXPECT_FALSE(find<QWidget>("profileOverlay")->isVisible());
    // The finished sample from before must be gone too, not just the cancelled run's result.
    EXPECT_FALSE(m_workspace->profileDialog()->report());
}
