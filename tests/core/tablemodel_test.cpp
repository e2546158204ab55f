// The table's data: flat rows and their columns, the target array, visible columns, the
// full-text filter, rules and sort, cell texts and the rows an export writes.

#include "interface/core/table/tablemodel.h"
#include "interface/core/writer.h"

#include "tests/core/testutil.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace voxtrel::core;

namespace {

TableBuild build(const std::string& doc)
{
    auto b = buildTable(test::parsed(doc));
    // This check does not stop the test: if the build fails, the caller goes on with a default
    // TableBuild and later comparisons may fail as well.
    EXPECT_TRUE(b);
    return b ? std::move(b.value()) : TableBuild {};
}

std::string join(const std::vector<std::string>& names)
{
    std::string out;
    for (const std::string& n : names)
        out += (out.empty() ? "" : " ") + n;
    return out;
}

// The rows an export writes, asked for as the writer does: once each, in order.
std::vector<std::vector<ExportCell>> exported(const ExportRows& rows)
{
    std::vector<std::vector<ExportCell>> out;
    // The same vector goes into every call and is copied after it, so cells left over from the row
    // before would show in the result.
    std::vector<ExportCell> cells;
    for (uint64_t i = 0; i < rows.count; ++i) {
        rows.row(i, cells);
        out.push_back(cells);
    }
    return out;
}

// Row r as "column=cell text" pairs over the table's columns.
std::string row(const TableBuild& t, uint32_t r)
{
    std::string out;
    // columns and columnKeys run in parallel, so one index serves both. A column the row lacks
    // yields a null pointer and is skipped, while a JSON null is a cell and prints as "=null".
    for (size_t c = 0; c < t.columns.size(); ++c) {
        const Value* cell = tableCell(t.rows.at(r), t.columnKeys[c], t.columns[c]);
        if (cell)
            out += (out.empty() ? "" : " ") + t.columns[c] + "=" + tableCellText(cell).text;
    }
    return out;
}

std::string shown(const TableBuild& t, const TableQuery& q, std::vector<std::string> visible = {})
{
    if (visible.empty())
        visible = t.columns;
    const auto order = prepareRows(t, visible, q);
    std::string out;
    for (uint32_t i : order.value())
        out += (out.empty() ? "" : ",") + std::to_string(i);
    return out;
}

} // namespace

TEST(TableModel, FlatRowsAndColumnOrder)
{
    struct Case {
        const char* doc;
        const char* columns;
        const char* firstRow;
    };
    // In the first case tags precedes address in the document, yet address.city is expected ahead
    // of the tags columns, so column order is not plain document order. tags has four elements:
    // tags.length says 4, but only the first three get columns.
    const Case cases[] = {
        { R"([{"id": 1, "tags": ["a", "b", "c", "d"], "address": {"city": "X"}}])",
            "id address.city tags.length tags[0] tags[1] tags[2]",
            R"(id=1 address.city="X" tags.length=4 tags[0]="a" tags[1]="b" tags[2]="c")" },
        // An empty object adds no column; an empty array is the text "[]".
        { R"([{"e": {}, "l": [], "first name": null, "0": true}])", R"(l ["0"] ["first name"])",
            R"(l="[]" ["0"]=true ["first name"]=null)" },
        // Arrays within four arrays stay whole; objects in arrays are flattened.
        { R"([{"a": [[[[[1]]]], {"k": 2}]}])", "a[1].k a[0][0][0][0]", "a[1].k=2 a[0][0][0][0]=[1]" },
        // A record that is an array: its first three elements, no length column.
        { R"([[1, 2, 3, 4], 7, null, {"x": 1}])", "x [0] [1] [2]", "[0]=1 [1]=2 [2]=3" },
    };
    for (const Case& c : cases) {
        const TableBuild t = build(c.doc);
        EXPECT_EQ(join(t.columns), c.columns) << c.doc;
        EXPECT_EQ(row(t, 0), c.firstRow) << c.doc;
    }
    // Scalars and null are not records.
    EXPECT_EQ(build(R"([[1, 2, 3, 4], 7, null, {"x": 1}])").records, 2u);
}

TEST(TableModel, TargetArray)
{
    const Value doc = test::parsed(R"({"n": [1, 2], "users": [{"id": 1}], "deep": {"x": [[1]]}})");
    // The array [1, 2] holds no records, so choosing it gives no table and the search picks users,
    // the document's second member.
    const Value numbers = doc.at(0);
    auto t = tableTarget(doc, &numbers, "root.n");
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->array.sameAs(doc.at(1))) << "falls back to the search";
    // The search result carries the path "root", although the array is the member users. An array
    // that is usable as chosen keeps the path passed in, as the next check shows with root.users.
    EXPECT_EQ(t->path, "root");
    const Value users = doc.at(1);
    EXPECT_EQ(tableTarget(doc, &users, "root.users")->path, "root.users");
    EXPECT_FALSE(tableTarget(test::parsed("[1, 2, 3]"), nullptr, "root"));
    EXPECT_FALSE(tableTarget(test::parsed(R"({"a": [1], "b": []})"), nullptr, "root"));
    EXPECT_TRUE(tableTarget(test::parsed("[null, 1]"), nullptr, "root")) << "a first null counts for the root";
}

TEST(TableModel, VisibleColumns)
{
    std::string wide = "[{";
    for (int i = 0; i < 250; ++i)
        wide += (i ? "," : "") + std::string("\"c") + std::to_string(1000 + i) + "\": " + std::to_string(i);
    wide += "}]";
    TableColumns cols = TableColumns::initial(build(wide).columns);
    EXPECT_EQ(cols.visibleCount(), kMaxTableColumns);
    // c1199 is the 200th column and c1200 the 201st, so these checks place the cut after 200
    // columns. A different kMaxTableColumns needs other names here.
    EXPECT_TRUE(cols.hidden.contains("c1200"));
    EXPECT_FALSE(cols.hidden.contains("c1199"));

    TableColumns small = TableColumns::initial({ "a", "b", "c", "d" });
    // Pinned columns come first, hidden ones drop out and the rest keep their order.
    small.pinned = { "c" };
    small.hidden = { "b" };
    EXPECT_EQ(join(small.visible()), "c a d");
}

TEST(TableModel, FilterRulesAndSort)
{
    // Expected results name rows by their index here. Row 3 holds the filter word in note alone,
    // and row 2 has a null n.
    const TableBuild t
        = build(R"([{"city": "Berlin", "n": 12}, {"city": "Bern", "n": 5}, {"city": "berlin-Mitte", "n": null},
        {"city": "Köln", "n": 30, "note": "BERLIN"}, {"n": 11, "city": "ÄBERLIN"}])");
    struct Case {
        TableQuery query;
        std::vector<std::string> visible;
        const char* rows;
    };
    // The braces fill filter, rules, sort column and ascending, in that order. Filter and rules
    // must both hold: BERLIN with n above 10 keeps 0 (12), 3 (30) and 4 (11), and drops 2 because
    // its n is null. Sorting n gives 5, 11, 12, 30, so numbers compare by value and not as text.
    // By code units Berlin, Bern and Köln precede berlin-Mitte, and Ä follows them all.
    const Case cases[] = {
        { { "berlin" }, {}, "0,2,3,4" },
        { { "berlin" }, { "city", "n" }, "0,2,4" }, // hidden columns are not searched
        { { "BERLIN", { { "n", "gt", "10" } } }, {}, "0,3,4" },
        { { "", { { "n", "null", "" } } }, {}, "2" },
        { { "", {}, "n", true }, {}, "1,4,0,3,2" },
        { { "", {}, "n", false }, {}, "3,0,4,1,2" }, // null last in both directions
        { { "", {}, "note", false }, {}, "3,0,1,2,4" }, // absent cells last, order kept
        // Texts by the installed collation (code units without the interface's services).
        { { "", {}, "city", true }, {}, "0,1,3,2,4" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(shown(t, c.query, c.visible), c.rows) << c.query.filter << " " << c.query.sortColumn.value_or("");
}

TEST(TableModel, LongTablesAreFilteredInHalvesAndCancelled)
{
    std::string doc = "[";
    for (int i = 0; i < 5000; ++i)
        doc += (i ? "," : "") + std::string("{\"id\": ") + std::to_string(i) + ", \"t\": \""
            + (i % 1000 == 999 ? "Treffer" : "x") + "\"}";
    const TableBuild t = build(doc + "]");
    // The matches lie on both sides of the middle row 2500, so parts joined in the wrong order or
    // a lost part would change the list.
    EXPECT_EQ(shown(t, { "treffer" }), "999,1999,2999,3999,4999");
    // Set before the calls, so both must give up and return no result instead of a partial one.
    std::atomic<bool> cancel { true };
    EXPECT_FALSE(prepareRows(t, t.columns, { "treffer" }, &cancel));
    EXPECT_FALSE(buildTable(test::parsed(doc + "]"), &cancel));
}

TEST(TableModel, CellTextsAndExportRows)
{
    const std::string longText(60, 'x');
    const TableBuild t = build(R"([{"s": ")" + longText + R"(", "d": [[[[[1, 2]]]]], "b": false}, {"s": "z"},
        {"s": "y", "n": 2.5}])");
    EXPECT_EQ(tableCellText(nullptr).text, "");
    const size_t column = std::find(t.columns.begin(), t.columns.end(), "s") - t.columns.begin();
    ASSERT_LT(column, t.columns.size());
    const Value* s = tableCell(t.rows.at(0), t.columnKeys[column], "s");
    ASSERT_TRUE(s);
    // The cell text keeps 50 of the 60 characters and puts the ellipsis inside the quotes; the
    // export further down still gets all 60.
    EXPECT_EQ(tableCellText(s).text, "\"" + std::string(50, 'x') + "…\"");
    EXPECT_EQ(tableCellText(s).style, CellStyle::String);
    // Numbers show the literal the document keeps where binary64 would change it.
    const Value exact = test::parsed("[9007199254740993, 12345678901234567890, 1e400, 0.1, 1.0]");
    // 2^53 + 1 would round to 9007199254740992 and 1e400 would overflow, so both keep their
    // literal. 0.1 and 1.0 survive as numbers and take the usual short form.
    const char* shownAs[] = { "9007199254740993", "12345678901234567890", "1e400", "0.1", "1" };
    for (uint32_t i = 0; i < exact.size(); ++i) {
        EXPECT_EQ(tableCellText(&exact.at(i)).text, shownAs[i]);
        EXPECT_EQ(tableCellText(&exact.at(i)).style, CellStyle::Number);
    }

    // Sorted by s: the long text, "y", "z". Exported in another order, each row's cells
    // replace the previous row's in the vector the writer hands back.
    auto order = prepareRows(t, t.columns, { "", {}, "s", true });
    // The sort gives 0, 2, 1, so taking its entries 0, 2, 1 exports rows 0, 1, 2: the long text,
    // "z", "y".
    const std::vector<uint32_t> shown { order.value()[0], order.value()[2], order.value()[1] };
    const ExportRows rows = tableExportRows(t, shown, { "s", "n", "b", "d[0][0][0][0]" });
    EXPECT_EQ(join(rows.header), "# s n b d[0][0][0][0]") << join(t.columns);
    const auto cells = exported(rows);
    ASSERT_EQ(cells.size(), 3u);
    // Cell 0 is the running number, counted from 1, so the chosen columns start at index 1.
    // std::get throws on another alternative, so these reads check the type as well.
    EXPECT_EQ(std::get<double>(cells[0][0]), 1);
    EXPECT_EQ(std::get<std::string>(cells[0][1]), longText) << "strings in full";
    EXPECT_TRUE(std::holds_alternative<std::monostate>(cells[0][2]));
    EXPECT_EQ(std::get<bool>(cells[0][3]), false);
    // [1, 2] is written as its element count in brackets, not as its contents.
    EXPECT_EQ(std::get<std::string>(cells[0][4]), "[2]") << "an array kept whole";
    EXPECT_EQ(std::get<double>(cells[1][0]), 2);
    EXPECT_EQ(std::get<std::string>(cells[1][1]), "z");
    EXPECT_TRUE(std::holds_alternative<std::monostate>(cells[1][3])) << "nothing left of the previous row";
    EXPECT_TRUE(std::holds_alternative<std::monostate>(cells[1][4]));
    EXPECT_EQ(std::get<std::string>(cells[2][1]), "y");
    EXPECT_EQ(std::get<double>(cells[2][2]), 2.5);

    // 1772373909 is 50709 seconds past a UTC midnight: 14 hours, 5 minutes and 9 seconds. The
    // expected name does not shift with the local time zone.
    EXPECT_EQ(tableExportFileName(1772373909), "export_2026-03-01-14-05-09.xlsx");
}

TEST(TableModel, NumbersThatBinary64WouldChangeAreExportedAsTheirDigits)
{
    struct Case {
        const char* literal;
        ExportCell cell;
    };
    // 0.1 and 0.1000000000000000000001 give the same double, but only the second loses digits that
    // way and goes out as text. 9007199254740992 is 2^53 and exact, so it stays a number, unlike
    // its successor.
    const Case cases[] = {
        { "9007199254740993", ExportDigits { "9007199254740993" } },
        { "12345678901234567890", ExportDigits { "12345678901234567890" } },
        { "-12345678901234567890", ExportDigits { "-12345678901234567890" } },
        { "1e400", ExportDigits { "1e400" } },
        { "0.1000000000000000000001", ExportDigits { "0.1000000000000000000001" } },
        { "0.1", 0.1 },
        { "1.5e3", 1500.0 },
        { "9007199254740992", 9007199254740992.0 },
        { "-2.5E-7", -2.5e-7 },
    };
    std::string doc = "[";
    for (const Case& c : cases)
        doc += std::string(doc.size() > 1 ? "," : "") + R"({"n": )" + c.literal + "}";
    const TableBuild t = build(doc + "]");
    std::vector<uint32_t> all(std::size(cases));
    std::iota(all.begin(), all.end(), 0);
    const auto cells = exported(tableExportRows(t, all, { "n" }));
    ASSERT_EQ(cells.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cells[i][1], cases[i].cell) << cases[i].literal;
}
