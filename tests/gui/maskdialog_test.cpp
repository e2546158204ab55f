// The masked export dialog over the real widgets: the names of the document, the search,
// the preview with its count, and the export of the masked copy.

#include "tests/gui/appviewtest.h"

#include "interface/editor/document/editor.h"
#include "interface/editor/io/openflow.h"
#include "interface/editor/io/saveflow.h"
#include "interface/editor/ui/filechooser.h"
#include "interface/window/appview.h"
#include "interface/workspace/profile/maskdialog.h"
#include "interface/workspace/workspace.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <fstream>

using namespace voxtrel;

namespace {
// Drives the masked export dialog from an opened file to the written copy, with clicks and keys on
// widgets looked up by object name in the view. Control goes in one line: list the field names,
// check one, preview, then export. Names, preview and export each report by a signal, and the test
// waits on a spy for it before it reads the widgets. The steps share one dialog and one list, so
// their order matters: a preview must come before the export, and the changed replacement text is
// what the file must contain.
class MaskDialogTest : public test::AppViewTest { };
} // namespace

TEST_F(MaskDialogTest, PreviewsAndExportsTheMaskedCopy)
{
    auto* space = new workspace::Workspace(m_view);
    m_window.resize(1200, 800);
    m_view->resize(1200, 800);
    m_window.show();
    auto* view = m_view;
    // Gives null for an unknown name, and the casts made on the result are unchecked, so name and
    // widget class must agree at each use.
    auto find = [&](const char* name) { return view->findChild<QWidget*>(QString::fromLatin1(name)); };
    view->open(file(
        "data.ndjson", R"({"user": {"email": "a@x", "card": {"email": "in"}}, "list": [{"email": "b@x"}], "id": 1})"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->editor()->isBusy() && view->editor()->hasDocument(); }, 10000));
    auto* dialog = view->findChild<workspace::MaskDialog*>();
    // The spy has to exist before the click, and wait() returns true just for a signal that
    // arrives while it runs, so the names must come through the event loop.
    QSignalSpy names(dialog, &workspace::MaskDialog::namesReady);
    QTest::mouseClick(static_cast<QToolButton*>(find("btnMaskedExport")), Qt::LeftButton);
    ASSERT_TRUE(names.wait(5000));
    auto* list = static_cast<QListWidget*>(find("maskFieldList"));
    QStringList shown;
    for (int i = 0; i < list->count(); ++i)
        shown << list->item(i)->text();
    // Sorted and without duplicates: "email" occurs three times in the document but is listed
    // once. Row 0 is thus "card" and row 1 "email", the rows used below.
    EXPECT_EQ(shown.join(QLatin1Char(' ')), QStringLiteral("\"card\" \"email\" \"id\" \"list\" \"user\""));
    auto* count = static_cast<QLabel*>(find("maskCount"));
    auto* previewButton = static_cast<QPushButton*>(find("btnMaskPreview"));
    auto* exportButton = static_cast<QPushButton*>(find("btnMaskExport"));
    QTest::mouseClick(previewButton, Qt::LeftButton);
    EXPECT_EQ(count->text(), QStringLiteral("Bitte mindestens ein Feld auswählen."));

    // The search hides other names; a checked name stays chosen while hidden.
    QTest::keyClicks(static_cast<QLineEdit*>(find("maskSearch")), QStringLiteral("MAIL"));
    EXPECT_TRUE(list->item(0)->isHidden());
    EXPECT_FALSE(list->item(1)->isHidden());
    list->item(1)->setCheckState(Qt::Checked);
    EXPECT_EQ(count->text(), QStringLiteral("1 Feldnamen ausgewählt"));
    static_cast<QLineEdit*>(find("maskSearch"))->clear();
    QSignalSpy previewed(dialog, &workspace::MaskDialog::previewReady);
    QTest::mouseClick(previewButton, Qt::LeftButton);
    ASSERT_TRUE(previewed.wait(5000));
    // One checked name covers user.email, user.card.email and list[0].email, hence 3.
    EXPECT_EQ(count->text(), QStringLiteral("3 Felder ersetzt")) << "at every level, inside arrays too";
    EXPECT_TRUE(
        static_cast<QPlainTextEdit*>(find("maskPreview"))->toPlainText().contains(QStringLiteral("\"[MASKIERT]\"")));
    ASSERT_TRUE(exportButton->isEnabled());

    // Changing the replacement drops the preview; exported under the name without its extension.
    QTest::keyClicks(static_cast<QLineEdit*>(find("maskReplacement")), QStringLiteral("!"));
    // What is exported must be what was previewed, so the button stays off until a preview with
    // the new text has arrived.
    EXPECT_FALSE(exportButton->isEnabled());
    QTest::mouseClick(previewButton, Qt::LeftButton);
    ASSERT_TRUE(previewed.wait(5000));
    QString proposed;
    const QString target = m_dir.filePath(QStringLiteral("out.json"));
    view->chooser().setSaveDialog([&](const QString& name, const QString&) {
        proposed = name;
        return target;
    });
    QSignalSpy exported(dialog, &workspace::MaskDialog::exported);
    QTest::mouseClick(exportButton, Qt::LeftButton);
    ASSERT_TRUE(exported.wait(5000));
    EXPECT_TRUE(exported.first().first().toBool()) << count->text().toStdString();
    // The proposal lies in the source's folder, with ".ndjson" cut off and "-masked.json" added.
    EXPECT_EQ(proposed, m_dir.filePath(QStringLiteral("data-masked.json")));
    EXPECT_FALSE(find("maskOverlay")->isVisible());
    EXPECT_EQ(static_cast<QLabel*>(find("notification"))->text(), QStringLiteral("Maskierte Kopie exportiert."));
    std::ifstream in(target.toStdString());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\"email\": \"[MASKIERT]!\""), std::string::npos) << text;
    EXPECT_EQ(text.find("a@x"), std::string::npos);

    // Closed while a preview runs: nothing of it arrives.
    QTest::mouseClick(static_cast<QToolButton*>(find("btnMaskedExport")), Qt::LeftButton);
    ASSERT_TRUE(names.wait(5000));
    // Reopening starts with a fresh choice, so the name is checked again.
    list->item(1)->setCheckState(Qt::Checked);
    // Cancel follows the preview click without a wait, and the spy's count must then stay at this
    // value.
    const auto previews = previewed.count();
    QTest::mouseClick(previewButton, Qt::LeftButton);
    QTest::mouseClick(static_cast<QPushButton*>(find("btnMaskCancel")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->editor()->isBusy(); }, 5000));
    // Lets signals still queued after the run be delivered; without it a late preview could go
    // unnoticed.
    QTest::qWait(5);
    EXPECT_EQ(previewed.count(), previews);
    EXPECT_FALSE(exportButton->isEnabled());
    Q_UNUSED(space);
}
