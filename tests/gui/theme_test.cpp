// The theme on screen: the search options, the table view and Qt's own dialogs are painted
// light with dark text in the light theme and the other way round in the dark one, also
// after a switch while they are open. Qt's own texts follow the interface language.

#include "tests/gui/appviewtest.h"

#include "interface/editor/document/editor.h"
#include "interface/editor/search/searchbar.h"
#include "interface/editor/ui/language.h"
#include "interface/window/appview.h"
#include "interface/workspace/table/tableview.h"
#include "interface/workspace/workspace.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

using namespace voxtrel;

namespace theme_test {

// Relative luminance (0 black … 1 white) and contrast ratio (1 … 21) as the accessibility
// guidelines define them.
double luminance(const QColor& c)
{
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What a widget shows: its background (the commonest colour of its rendering) and its text
// (the pixel that stands out most from that background).
struct Rendered {
    QColor background;
    QColor text;
};

Rendered render(QWidget* widget)
{
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    Rendered r { QColor(background), QColor(background) };
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (contrast(QColor(it.key()), r.background) > contrast(r.text, r.background))
            r.text = QColor(it.key());
    return r;
}

class ThemeTest : public test::AppViewTest {
protected:
    ThemeTest()
    {
        m_workspace = new workspace::Workspace(m_view);
        m_window.resize(1200, 800);
        m_view->resize(1200, 800);
        m_window.show();
    }

    workspace::Workspace* m_workspace;
};

TEST_F(ThemeTest, WidgetsFollowTheThemeAlsoWhenSwitchedWhileOpen)
{
    m_view->open(file("r.json", R"([{"id": 1, "name": "Alpha", "ok": true}, {"id": 2, "name": "Beta", "ok": null}])"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_view->editor()->isBusy() && m_view->editor()->hasDocument(); }, 10000));
    QSignalSpy prepared(m_workspace->tableView(), &workspace::TableView::rowsPrepared);
    m_view->runAction(QStringLiteral("showTableView"));
    ASSERT_TRUE(prepared.wait(10000));

    // A standard question made while the theme is the current one.
    std::unique_ptr<QMessageBox> question;
    auto makeQuestion = [&]() -> QWidget* {
        question = std::make_unique<QMessageBox>(QMessageBox::Question, QStringLiteral("Frage"),
            QStringLiteral("Wirklich?"), QMessageBox::Cancel, &m_window);
        question->ensurePolished();
        question->adjustSize();
        return question.get();
    };
    auto byName = [this](const char* name) {
        return [this, name]() -> QWidget* { return m_view->findChild<QWidget*>(QString::fromLatin1(name)); };
    };
    struct Case {
        const char* what;
        std::function<QWidget*()> widget;
        bool hasText;
    };
    const Case cases[] = {
        { "btnSearchKeys", byName("btnSearchKeys"), true },
        { "btnSearchValues", byName("btnSearchValues"), true },
        { "btnSearchRegex", byName("btnSearchRegex"), true },
        { "tableView", byName("tableView"), true },
        { "tableScroll", byName("tableScroll"), true },
        { "tableVerticalScrollbar", byName("tableVerticalScrollbar"), false },
        { "question box", makeQuestion, true },
    };
    // Dark at first (the default), then switched to light and back while everything is open.
    for (const char* theme : { "dark", "light", "dark" }) {
        if (QLatin1String(theme) != m_view->currentTheme())
            m_view->setTheme(QString::fromLatin1(theme));
        QTest::qWait(1);
        const bool light = QLatin1String(theme) == QLatin1String("light");
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(theme) + " " + c.what);
            QWidget* widget = c.widget();
            ASSERT_NE(widget, nullptr);
            const Rendered r = render(widget);
            if (light)
                EXPECT_GT(luminance(r.background), 0.6) << r.background.name().toStdString();
            else
                EXPECT_LT(luminance(r.background), 0.1) << r.background.name().toStdString();
            if (!c.hasText)
                continue;
            EXPECT_EQ(luminance(r.text) < luminance(r.background), light)
                << r.text.name().toStdString() << " on " << r.background.name().toStdString();
            EXPECT_GE(contrast(r.text, r.background), 4.5)
                << r.text.name().toStdString() << " on " << r.background.name().toStdString();
        }
        // A search option that is on stays readable.
        auto* regex = m_view->findChild<QToolButton*>(QStringLiteral("btnSearchRegex"));
        QTest::mouseClick(regex, Qt::LeftButton);
        const Rendered on = render(regex);
        EXPECT_NE(on.background, render(m_view->findChild<QToolButton*>(QStringLiteral("btnSearchKeys"))).background)
            << theme;
        EXPECT_GE(contrast(on.text, on.background), 4.5) << theme;
        QTest::mouseClick(regex, Qt::LeftButton);
    }
}

TEST_F(ThemeTest, QtOwnTextsFollowTheInterfaceLanguage)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!QFile::exists(folder + QStringLiteral("/qtbase_de.qm"))
        && !QFile::exists(folder + QStringLiteral("/qt_de.qm")))
        GTEST_SKIP() << "Qt's German translations are not installed in " << folder.toStdString();

    auto cancelText = [this] {
        QMessageBox box(QMessageBox::Question, QString(), QString(), QMessageBox::Cancel, &m_window);
        return box.button(QMessageBox::Cancel)->text();
    };
    auto undoText = [this] {
        QLineEdit field(&m_window);
        std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
        // The entry without its shortcut ("&Rückgängig\tStrg+Z").
        return menu->actions().value(0) ? menu->actions().value(0)->text().section(QLatin1Char('\t'), 0, 0) : QString();
    };
    // A button box that is open across the switch.
    QDialogButtonBox open(QDialogButtonBox::Cancel, &m_window);
    auto setLanguage = [this](const char* lang) {
        m_view->setLanguage(QString::fromLatin1(lang));
        QTest::qWait(1); // what is open is told of the change by a posted event
    };

    setLanguage("de");
    EXPECT_EQ(cancelText(), QStringLiteral("Abbrechen"));
    EXPECT_EQ(undoText(), QStringLiteral("&Rückgängig"));
    EXPECT_EQ(open.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Abbrechen"));

    setLanguage("en");
    EXPECT_EQ(cancelText(), QStringLiteral("Cancel"));
    EXPECT_EQ(undoText(), QStringLiteral("&Undo"));
    EXPECT_EQ(open.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancel"));

    setLanguage("de");
    EXPECT_EQ(cancelText(), QStringLiteral("Abbrechen"));
    EXPECT_EQ(open.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Abbrechen"));
}

} // namespace theme_test
