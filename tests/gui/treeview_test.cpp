/*
 * Tests how a JSON value turns into the text of a row, and how the tree view scrolls, renders and
 * answers clicks over many rows. Each fixture is parsed into a core::Value and handed to a
 * RowModel, and a TreeView built on a pointer to that model shows its rows by index. The model is
 * declared before its view, so it is destroyed after it. Row counts and scroll offsets are checked
 * after renderTree has run on the shown view.
 */
#include "interface/core/parser.h"
#include "interface/editor/tree/model/rowtext.h"
#include "interface/editor/tree/treescrollbar.h"
#include "interface/editor/tree/treeview.h"

#include <QApplication>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace voxtrel;
using editor::TreeView;

namespace {

core::Value parse(const std::string& text)
{
    auto r = core::parseJson(text);
    EXPECT_TRUE(r.ok());
    return r.value();
}

} // namespace

TEST(RowText, ValueForms)
{
    struct Case {
        std::string json;
        // Null takes the case out of the loop's comparison; the two long strings are checked on
        // their own below.
        const char* shown;
    };
    const std::string s100(100, 'x');
    const Case cases[] = {
        { "{\"a\":1}", "{1 Element}" },
        { "[]", "[0 Elemente]" },
        { "[1,2]", "[2 Elemente]" },
        { "\"" + s100 + "\"", nullptr }, // exactly 100: whole
        { "\"" + s100 + "y\"", nullptr }, // 101: cut
        { "1e21", "1e+21" },
        { "0.000001", "0.000001" },
        { "1.5e-7", "1.5e-7" },
        { "-0", "0" },
        { "null", "null" },
        { "true", "true" },
        { "12345678901234567890", "12345678901234567890" },
    };
    for (const auto& c : cases) {
        QString shown = editor::valueText(parse(c.json));
        if (c.shown)
            EXPECT_EQ(shown.toStdString(), c.shown) << c.json;
    }
    EXPECT_EQ(editor::valueText(parse("\"" + s100 + "\"")), QStringLiteral("\"%1\"").arg(QString(100, u'x')));
    // The 101st character is replaced by the ellipsis, which stands inside the closing quote.
    EXPECT_EQ(editor::valueText(parse("\"" + s100 + "y\"")), QStringLiteral("\"%1…\"").arg(QString(100, u'x')));
}

TEST(TreeView, VirtualWindowScrollbarAndMargins)
{
    std::string text = "[";
    for (int i = 0; i < 1000000; ++i)
        text += i ? ",0" : "0";
    text += "]";
    editor::RowModel model;
    model.setDocument(parse(text), "big.json");
    model.expandAll();
    TreeView view(&model);
    view.resize(800, 700);
    view.show();
    // Make the list exactly 660 px high whatever the breadcrumb takes.
    view.resize(800, 700 + (660 - view.list()->height()));
    QTest::qWait(10);
    // The offsets below rest on this height: 330 is half of 660.
    ASSERT_EQ(view.containerHeight(), 660);
    view.renderTree();
    // One row for the array itself and one for each of its 1,000,000 elements.
    EXPECT_EQ(view.rowCount(), 1000001);

    view.setScrollTop(500000.0 * TreeView::kRowHeight);
    auto [start, end] = view.windowRange();
    EXPECT_LE(end - start, 40);
    // A thumb in proportion to 660 px out of a million rows would be thinner than a pixel, so 20
    // px is the floor.
    EXPECT_EQ(view.scrollBar()->thumbRect().height(), 20);

    // Centring row 5 would put the offset above the start of the list, so it stops at 0.
    view.scrollToIndex(5);
    EXPECT_EQ(view.scrollTop(), 0.0); // not negative
    view.scrollToIndex(1000000);
    EXPECT_EQ(view.scrollTop(), 1000000.0 * TreeView::kRowHeight - 330);

    EXPECT_EQ(view.leftMargin(), 12);
    view.setShowLineNumbers(true);
    // The gutter grows with the largest row number, 1000001 (44 px held up to five digits).
    EXPECT_GT(view.lineNumberWidth(), 44);
    EXPECT_EQ(view.leftMargin(), view.lineNumberWidth() + 8);

    // A wheel notch moves by its pixel delta; nothing moves when everything fits.
    view.setScrollTop(0);
    // The pixel delta is empty and the angle delta is -120, which scrolls down by 120 px.
    QWheelEvent wheel(QPointF(10, 10), view.list()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.list(), &wheel);
    EXPECT_EQ(view.scrollTop(), 120.0);

    editor::RowModel small;
    small.setDocument(parse("[1,2]"), "s.json");
    TreeView fits(&small);
    fits.resize(400, 600);
    fits.show();
    fits.renderTree();
    EXPECT_TRUE(fits.scrollBar()->thumbRect().isEmpty());
    QApplication::sendEvent(fits.list(), &wheel);
    EXPECT_EQ(fits.scrollTop(), 0.0);
}

TEST(TreeView, ClickingSelectsAndTogglesOpen)
{
    editor::RowModel model;
    model.setDocument(parse(R"({"a": [1, 2], "b": {"c": {"d": null}}, "e": []})"), "x.json");
    TreeView view(&model);
    view.resize(600, 400);
    view.show();
    view.renderTree();
    // The root starts open and its members closed: the root, "a", "b" and "e".
    ASSERT_EQ(view.rowCount(), 4);
    auto row = model.row(1); // "a", closed
    // The second argument is the top of the row; row 1 starts one row height down.
    QRect toggle = view.toggleRect(*row, TreeView::kRowHeight);
    QTest::mouseClick(view.list(), Qt::LeftButton, {}, toggle.center());
    EXPECT_EQ(view.rowCount(), 6);
    EXPECT_EQ(view.selectedIndex(), -1); // the toggle does not select
    // Row 3 is now a[1], after the root, "a" and a[0]; x = 300 is well to the right of the toggle.
    QTest::mouseClick(view.list(), Qt::LeftButton, {}, QPoint(300, 3 * TreeView::kRowHeight + 4));
    EXPECT_EQ(view.selectedPath(), "root.a[1]");
    view.selectRow(99); // outside: ignored
    EXPECT_EQ(view.selectedPath(), "root.a[1]");
}
