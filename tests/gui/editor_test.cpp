#include "editor/appview.h"
#include "editor/editor.h"
#include "editor/hostbridge.h"
#include "editor/notification.h"
#include "editor/toolbar.h"
#include "editor/treeview.h"
#include "host/host.h"

#include <QLabel>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <fstream>

using namespace voxtrel;

namespace {

class EditorTest : public ::testing::Test {
protected:
    EditorTest()
        : m_host({ "voxtrel" }, nullptr)
        , m_bridge([this](std::string_view name, host::Json args) { return m_host.call(name, std::move(args)); })
    {
        m_window.resize(1000, 700);
        m_view = new editor::AppView(&m_bridge, &m_window);
        m_view->resize(1000, 700);
        m_window.show();
    }

    QString file(const char* name, const std::string& content)
    {
        QString path = m_dir.filePath(QString::fromLatin1(name));
        std::ofstream(path.toStdString(), std::ios::binary) << content;
        return path;
    }

    bool load(const QString& path)
    {
        bool ok = false;
        bool done = false;
        auto c = QObject::connect(m_view->editor(), &editor::Editor::loadFinished, [&](bool result) {
            ok = result;
            done = true;
        });
        m_view->editor()->loadFileFromPath(path);
        QTest::qWaitFor([&] { return done; }, 20000);
        QObject::disconnect(c);
        return ok;
    }

    QString label(const char* name) { return m_view->findChild<QLabel*>(QString::fromLatin1(name))->text(); }
    QToolButton* button(const char* id) { return m_view->toolbar()->button(QString::fromLatin1(id)); }

    QTemporaryDir m_dir;
    host::Host m_host;
    editor::HostBridge m_bridge;
    QWidget m_window;
    editor::AppView* m_view;
};

} // namespace

TEST_F(EditorTest, ToolbarStartsWithOnlyTheDocumentFreeControlsEnabled)
{
    const QStringList ids = m_view->toolbar()->buttonIds();
    EXPECT_EQ(ids.size(), 27);
    for (const QString& id : ids) {
        bool enabled = id == QLatin1String("btnOpen") || id == QLatin1String("btnRestClient")
            || id == QLatin1String("btnHelp") || id == QLatin1String("btnCheckUpdates");
        EXPECT_EQ(m_view->toolbar()->button(id)->isEnabled(), enabled) << id.toStdString();
    }
    EXPECT_EQ(button("btnSave")->toolTip(), QStringLiteral("Speichern (Ctrl+S)"));
    EXPECT_EQ(button("btnRedo")->toolTip(), QStringLiteral("Wiederholen (Ctrl+Shift+Z)"));
    EXPECT_EQ(m_view->toolbar()->statusText(), QStringLiteral("Bereit"));
}

TEST_F(EditorTest, LoadingShowsTheDocument)
{
    ASSERT_TRUE(load(file("data.json", R"({"b": [1, 2, {"c": "x"}], "a": null})")));
    auto* area = m_view->findChild<QStackedWidget*>(QStringLiteral("treeArea"));
    EXPECT_EQ(area->currentIndex(), 1); // the drop zone gave way to the tree
    EXPECT_EQ(m_window.windowTitle(), QStringLiteral("data.json - Voxtrel/Editor"));
    EXPECT_EQ(label("nodeCount"), QStringLiteral("7 Knoten"));
    EXPECT_TRUE(label("loadTime").startsWith(QStringLiteral("Geladen in ")));
    EXPECT_EQ(m_view->toolbar()->statusText(), QStringLiteral("data.json"));
    EXPECT_FALSE(button("btnUndo")->isEnabled());
    EXPECT_FALSE(button("btnRedo")->isEnabled());
    for (const char* id : { "btnSave", "btnExpand", "btnCollapse", "btnStats", "btnRestClient", "btnTableView" })
        EXPECT_TRUE(button(id)->isEnabled()) << id;
    EXPECT_FALSE(button("btnLevelDown")->isEnabled());
    EXPECT_TRUE(button("btnLevelUp")->isEnabled());
    EXPECT_EQ(m_view->tree()->rowCount(), 3);
    EXPECT_EQ(m_view->editor()->originalIndent(), QString());

    // Expand all through the toolbar, then click a row to select it.
    QTest::mouseClick(button("btnExpand"), Qt::LeftButton);
    EXPECT_EQ(m_view->tree()->rowCount(), 7);
    QWidget* list = m_view->tree()->list();
    QTest::mouseClick(list, Qt::LeftButton, {}, QPoint(300, 2 * editor::TreeView::rowHeight + 5));
    EXPECT_EQ(m_view->tree()->selectedPath(), "root.b");
    EXPECT_EQ(m_view->tree()->selectedIndex(), 2);
}

TEST_F(EditorTest, AFailedLoadKeepsThePreviousDocument)
{
    ASSERT_TRUE(load(file("good.json", "[1, 2, 3]")));
    EXPECT_FALSE(load(file("bad.json", "[1, 2,")));
    EXPECT_EQ(m_window.windowTitle(), QStringLiteral("good.json - Voxtrel/Editor"));
    EXPECT_EQ(m_view->editor()->currentFilePath(), m_dir.filePath(QStringLiteral("good.json")));
    EXPECT_EQ(m_view->tree()->rowCount(), 4);
    EXPECT_EQ(m_view->toolbar()->statusText(), QStringLiteral("good.json"));
    auto* dialog = m_view->window()->findChild<QWidget*>(QStringLiteral("loadErrorDialog"));
    ASSERT_NE(dialog, nullptr);
    dialog->close();

    EXPECT_FALSE(load(file("empty.json", "")));
    EXPECT_EQ(m_view->tree()->rowCount(), 4);
}

TEST_F(EditorTest, InvalidUtf8IsRepairedWithAWarning)
{
    ASSERT_TRUE(load(file("latin1.json", "{\"name\": \"Gr\xe4tz \xfc\"}")));
    auto* note = m_view->findChild<editor::Notification*>(QStringLiteral("notification"));
    ASSERT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), QStringLiteral("2 ungültige UTF-8-Sequenzen wurden ersetzt"));
    EXPECT_EQ(note->type(), QStringLiteral("warning"));
}

TEST_F(EditorTest, JsonLinesAndStyleDetection)
{
    ASSERT_TRUE(load(file("log.NDJSON", "{\"a\":1}\r\n{\"a\":2}\r\n")));
    EXPECT_TRUE(m_view->editor()->originalCrlf());
    EXPECT_FALSE(m_view->editor()->wasConcatenated());
    EXPECT_EQ(m_view->tree()->rowCount(), 3);
    ASSERT_TRUE(load(file("two.json", "{\n    \"x\": 1\n}\n{\n    \"x\": 2\n}\n")));
    EXPECT_TRUE(m_view->editor()->wasConcatenated());
    EXPECT_EQ(m_view->editor()->originalIndent(), QStringLiteral("    "));
}

TEST_F(EditorTest, WideDocumentsDisableTheWholeDocumentTools)
{
    auto object = [](int members) {
        std::string text = "{";
        for (int i = 0; i < members; ++i)
            text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
        return text + "}";
    };
    const QString statsTooltip = button("btnStats")->toolTip();
    ASSERT_TRUE(load(file("edge.json", object(100000)))); // exactly 100,000: not restricted
    EXPECT_TRUE(button("btnStats")->isEnabled());
    EXPECT_TRUE(m_view->editor()->allowDocumentFeature());
    const std::string wide = object(100001);
    ASSERT_TRUE(load(file("wide.json", wide)));
    for (const QString& id : editor::Editor::restrictedFeatureIds()) {
        EXPECT_FALSE(m_view->toolbar()->button(id)->isEnabled()) << id.toStdString();
        EXPECT_EQ(m_view->toolbar()->button(id)->toolTip(), editor::Editor::featureRestrictionReason());
    }
    EXPECT_TRUE(m_view->tree()->rowCount() > 0);
    EXPECT_FALSE(m_view->editor()->allowDocumentFeature());
    auto* note = m_view->findChild<editor::Notification*>(QStringLiteral("notification"));
    EXPECT_EQ(note->durationMs(), 6000);

    ASSERT_TRUE(load(file("small.json", "{\"a\": 1}")));
    EXPECT_TRUE(button("btnStats")->isEnabled());
    EXPECT_EQ(button("btnStats")->toolTip(), statsTooltip);
}
