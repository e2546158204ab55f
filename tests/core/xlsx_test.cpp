// The XLSX writer, checked by reading every workbook back with a reader of its own
// (openpyxl): cell types and values, numbers kept as their digits, texts XML cannot carry as
// they are, the cut at the cell limit, rows continuing on further worksheets, column widths,
// rows made one at a time, cancellation and errors.

#include "interface/core/numbers.h"
#include "interface/core/table/xlsx.h"
#include "interface/core/writer.h"

#include "tests/core/testutil.h"

#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

using namespace voxtrel::core;
using namespace std::string_literals;

namespace {

using Rows = std::vector<std::vector<ExportCell>>;

// A worksheet as the reader reports it. Its cells use the same ExportCell type the writer takes,
// so a written row and a read one can be compared through rowText.
struct Sheet {
    std::string name;
    Rows rows;
    std::vector<int> widths; // whole characters; -1 where the column has no width
};

// Loads the workbook and prints its sheets as JSON. openpyxl hands texts over as stored, so
// the _xHHHH_ escapes are decoded here as Excel decodes them (left to right, "_x005F_" being
// an underscore).
constexpr const char* kReader = R"PY(
import json, re, sys, openpyxl
escape = re.compile(r'_x([0-9A-Fa-f]{4})_')
wb = openpyxl.load_workbook(sys.argv[1])
sheets = []
for ws in wb.worksheets:
    rows = []
    for row in ws.iter_rows():
        cells = []
        for c in row:
            if c.value is None:
                cells.append(None)
            elif c.data_type == 'b':
                cells.append(bool(c.value))
            elif c.data_type == 'n':
                cells.append(float(c.value))
            elif c.data_type == 's':
                cells.append(escape.sub(lambda m: chr(int(m.group(1), 16)), c.value))
            else:
                cells.append({'type': c.data_type})
        rows.append(cells)
    widths = {}
    for d in ws.column_dimensions.values():
        if d.customWidth:
            for i in range(d.min, d.max + 1):
                widths[i] = d.width
    count = max([ws.max_column] + list(widths))
    sheets.append({'name': ws.title, 'rows': rows, 'widths': [widths.get(i) for i in range(1, count + 1)]})
json.dump(sheets, sys.stdout)
)PY";

// A cell as text, for comparisons whose failures show what differs.
std::string describe(const ExportCell& cell)
{
    // Text comes out in quotes and digits carry a prefix, so the number 42, the text "42" and the
    // digits 42 give three different results and a changed cell type fails a comparison even where
    // the characters agree.
    if (const auto* d = std::get_if<double>(&cell))
        return formatNumber(*d);
    if (const auto* b = std::get_if<bool>(&cell))
        return *b ? "true" : "false";
    if (const auto* digits = std::get_if<ExportDigits>(&cell))
        return "digits " + digits->text;
    if (const auto* s = std::get_if<std::string>(&cell)) {
        std::string out = "\"";
        // The unsigned type matters: as a signed char, a UTF-8 byte from 0x80 up would be negative
        // and print as a sign-extended hex number. Bytes outside printable ASCII become hex, so
        // "Ä" shows as \xC3\x84 and an invisible difference can be read in the failure.
        for (unsigned char c : *s) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += c < 0x20 || c >= 0x7F ? hex : std::string(1, static_cast<char>(c));
        }
        return out + "\"";
    }
    return "empty";
}

// A row as text without its trailing empty cells (the reader pads rows to the widest).
std::string rowText(std::vector<ExportCell> row)
{
    // Only the trailing empties go; one between filled cells stays as the word "empty". The row 1,
    // empty, 2, empty becomes "1 | empty | 2", so a cell that slid into another column is still
    // noticed.
    while (!row.empty() && std::holds_alternative<std::monostate>(row.back()))
        row.pop_back();
    std::string out;
    for (const ExportCell& c : row)
        out += (out.empty() ? "" : " | ") + describe(c);
    return out;
}

// Turns one JSON value of the reader back into a cell. The object the script prints for a cell
// type it does not handle ends up as text starting with "unexpected", so the comparison fails and
// shows the type.
ExportCell cellOf(const Value& v)
{
    if (v.isNull())
        return {};
    if (v.isBool())
        return v.toBool();
    if (v.isNumber())
        return v.toNumber();
    if (v.isString())
        return std::string(v.str());
    return "unexpected " + toJson(v);
}

// Converts each header string to a text cell, so a header such as "42" is expected back as text
// and never as a number.
std::vector<ExportCell> headerRow(const std::vector<std::string>& header) { return { header.begin(), header.end() }; }

// Gives each test a temporary folder of its own, in which roundTrip writes the workbook and
// readBack puts the script and its output. The names inside are fixed, so a second round trip in
// the same test overwrites the files of the first; results are returned as values and stay valid.
class Xlsx : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Static, so Python is started for this check once per process and the later tests reuse
        // the answer.
        static const bool haveReader = std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") == 0;
        if (!haveReader)
            GTEST_SKIP() << "reading workbooks back needs /usr/bin/python3 with openpyxl (python3-openpyxl)";
        // mkdtemp replaces the six X in place, so the pattern has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/voxtrel-xlsx-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }

    void TearDown() override
    {
        // TearDown also runs after SetUp has skipped or failed, and then no folder has been named
        // yet.
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir);
    }

    std::string path(const std::string& name) const { return m_dir + "/" + name; }

    // Runs the script on the workbook and rebuilds the sheets from its JSON. If Python fails, the
    // test is marked failed with the script's error output and the result is empty, so callers
    // check the number of sheets with ASSERT before they index into them.
    std::vector<Sheet> readBack(const std::string& xlsx) const
    {
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // Python opens the script.
        std::ofstream(path("read.py")) << kReader;
        const std::string out = path("read.json"), err = path("read.err");
        // The paths reach the shell unquoted, so names given to path() have to do without spaces
        // and shell characters.
        const std::string command = "/usr/bin/python3 " + path("read.py") + " " + xlsx + " >" + out + " 2>" + err;
        if (std::system(command.c_str()) != 0) {
            std::stringstream message;
            message << std::ifstream(err).rdbuf();
            ADD_FAILURE() << "openpyxl could not read " << xlsx << ":\n" << message.str();
            return {};
        }
        std::stringstream json;
        json << std::ifstream(out).rdbuf();
        Value doc = test::parsed(json.str());
        std::vector<Sheet> sheets;
        for (const Value& s : doc.elements()) {
            Sheet sheet { std::string(s.find("name")->str()), {}, {} };
            for (const Value& row : s.find("rows")->elements()) {
                sheet.rows.emplace_back();
                for (const Value& cell : row.elements())
                    sheet.rows.back().push_back(cellOf(cell));
            }
            // The stored width is the character count plus a fraction for the cell's padding: 9
            // characters are stored as about 9.71, and rounding down gives 9 again. A column for
            // which the script found no width arrives as null and becomes -1.
            for (const Value& w : s.find("widths")->elements())
                sheet.widths.push_back(w.isNumber() ? static_cast<int>(std::floor(w.toNumber())) : -1);
            sheets.push_back(std::move(sheet));
        }
        return sheets;
    }

    // Writes the grid, expecting success, and reads it back.
    std::vector<Sheet> roundTrip(const ExportGrid& grid, XlsxReport& report, const XlsxLimits& limits = {})
    {
        const std::string file = path("out.xlsx");
        auto error = writeXlsx(grid, file, report, limits);
        // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and do not
        // compile in a function that returns one. The message is dereferenced only when the check
        // fails, which is when there is one.
        EXPECT_FALSE(error) << *error;
        return error ? std::vector<Sheet> {} : readBack(file);
    }

    // Empty until SetUp has created the folder; TearDown relies on that.
    std::string m_dir;
};

// Writes one row per case with its position in the first column. A cell expected to be empty
// leaves only that position: the infinity row, the fifth, has to read back as plain "5".
TEST_F(Xlsx, CellsKeepTypeAndValueUnderATextHeader)
{
    struct Case {
        const char* what;
        ExportCell written;
        ExportCell read; // as Excel shows it
    };
    // The length is given because the constructor from a C string would stop at the NUL and keep
    // only "a".
    const std::string withNul("a\0b", 3);
    // 9007199254740993 is 2^53 + 1, which binary64 rounds to ...992, and -1e400 overflows it. The
    // lone surrogate literal is split because "\x80b" would read the b as another hex digit. XML
    // parsers turn a raw carriage return into a line feed, and the reader decodes _x0041_ to "A",
    // so those two cases hold only if the writer escapes the return and the underscore.
    const Case cases[] = {
        { "number", 1.5, 1.5 },
        { "integral number", 42.0, 42.0 },
        { "tiny negative number", -2.5e-7, -2.5e-7 },
        { "huge number", 1e300, 1e300 },
        { "infinity, which Excel cannot hold", std::numeric_limits<double>::infinity(), {} },
        { "digits binary64 would change, as text", ExportDigits { "9007199254740993" }, "9007199254740993"s },
        { "digits beyond binary64's range, as text", ExportDigits { "-1e400" }, "-1e400"s },
        { "true", true, true },
        { "false", false, false },
        { "empty", {}, {} },
        { "empty text (libxlsxwriter writes no cell)", ""s, {} },
        { "text beyond ASCII", "Grüße 😀 – ok"s, "Grüße 😀 – ok"s },
        { "surrounding spaces", "  a b  "s, "  a b  "s },
        { "lone surrogates",
            "a\xED\xA0\x80"
            "b\xED\xBF\xBF"s,
            "a\uFFFDb\uFFFD"s },
        { "noncharacters XML lacks", "\xEF\xBF\xBE\xEF\xBF\xBF"s, "\uFFFD\uFFFD"s },
        { "control characters", "a\x01\x08\x0B\x1F\x7Fz"s, "a\x01\x08\x0B\x1F\x7Fz"s },
        { "line breaks and tab", "a\r\nb\tc\rd\n"s, "a\r\nb\tc\rd\n"s },
        { "NUL", withNul, withNul },
        { "text looking like escapes", "_x0041_ _X004a_ _x005F_ _x12_ __x0042__"s,
            "_x0041_ _X004a_ _x005F_ _x12_ __x0042__"s },
    };
    ExportGrid grid { { "#", "42" }, {} };
    for (size_t i = 0; i < std::size(cases); ++i)
        grid.rows.push_back({ static_cast<double>(i + 1), cases[i].written });

    XlsxReport report;
    auto sheets = roundTrip(grid, report);
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(report.sheets, 1u);
    EXPECT_EQ(report.cutCells, 0u);
    // The two ExportDigits cases. Infinity is dropped rather than written as text and does not
    // count.
    EXPECT_EQ(report.numbersAsText, 2u);
    EXPECT_EQ(sheets[0].name, "Daten");
    ASSERT_EQ(sheets[0].rows.size(), std::size(cases) + 1);
    EXPECT_EQ(rowText(sheets[0].rows[0]), rowText(headerRow(grid.header))) << "the header is text, \"42\" too";
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(rowText(sheets[0].rows[i + 1]), rowText({ static_cast<double>(i + 1), cases[i].read }))
            << cases[i].what;
}

TEST_F(Xlsx, ColumnWidthsFollowTheLongestShownTextOfTheFirstHundredRows)
{
    // Column by column: the header, the cells (row index -> cell, empty elsewhere) and the
    // width in characters.
    struct Column {
        const char* what;
        std::string header;
        std::vector<std::pair<size_t, ExportCell>> cells;
        int width;
    };
    // Each width is the longest shown text plus 2, at most 50. 1234567 has 7 characters and gives
    // 9, "false" gives 7, and "Ä😀x" is 1 + 2 + 1 units and gives 6. The 60 characters would give
    // 62 and are capped; a column with nothing in it keeps the bare 2.
    const std::vector<Column> columns = {
        { "integral number, no \".0\"", "int", { { 3, 1234567.0 } }, 9 },
        { "shortest exponent form", "e", { { 0, 1.5e-7 } }, 8 },
        { "digits as written", "d", { { 0, ExportDigits { "12345678901234567890" } } }, 22 },
        { "booleans", "b", { { 0, true }, { 1, false } }, 7 },
        { "UTF-16 units, not bytes", "t", { { 0, "Ä😀x"s } }, 6 },
        { "capped", "cap", { { 5, std::string(60, 'x') } }, 50 },
        { "the 100th row counts, the 101st not", "late",
            { { 0, "x"s }, { 99, "abcdefghij"s }, { 100, std::string(40, 'y') } }, 12 },
        { "empty column", "", {}, 2 },
        { "header longest", "a long column name", { { 0, 1.0 } }, 20 },
    };
    ExportGrid grid;
    grid.header.push_back("#");
    for (const Column& c : columns)
        grid.header.push_back(c.header);
    // 101 rows, one more than are measured, so that the 40 characters in the last row of "late"
    // would show as 42 if that row counted.
    for (size_t r = 0; r < 101; ++r) {
        grid.rows.emplace_back(columns.size() + 1);
        grid.rows.back()[0] = static_cast<double>(r + 1);
    }
    // Column 0 holds the position, hence the shift by one here and in the checks below.
    for (size_t c = 0; c < columns.size(); ++c) {
        for (const auto& [row, cell] : columns[c].cells)
            grid.rows[row][c + 1] = cell;
    }

    XlsxReport report;
    auto sheets = roundTrip(grid, report);
    ASSERT_EQ(sheets.size(), 1u);
    ASSERT_EQ(sheets[0].widths.size(), columns.size() + 1);
    EXPECT_EQ(sheets[0].widths[0], 5) << "positions up to 100 in the first hundred rows";
    for (size_t c = 0; c < columns.size(); ++c)
        EXPECT_EQ(sheets[0].widths[c + 1], columns[c].width) << columns[c].what;
}

TEST_F(Xlsx, TextsAreCutAtTheCellLimitBetweenCharacters)
{
    struct Case {
        std::string written;
        std::string read;
        bool cut;
    };
    const std::string lone = "\xED\xA0\x80";
    std::string loneRead;
    for (int i = 0; i < 10; ++i)
        loneRead += "\uFFFD";
    // The limit is 10 UTF-16 units. "012345678😀" has 9 + 2 = 11, and as half a pair cannot be
    // kept, 9 remain. The umlaut text is 11 units but 22 bytes, so counting bytes would cut it too
    // early. Each lone surrogate is replaced by one U+FFFD and counts as one unit.
    const Case cases[] = {
        { "0123456789", "0123456789", false },
        { "0123456789A", "0123456789", true },
        { "012345678😀", "012345678", true }, // the pair would straddle the limit
        { "0123456😀x", "0123456😀x", false },
        { "ÄÖÜäöüßÄÖÜä", "ÄÖÜäöüßÄÖÜ", true },
        { lone + lone + lone + lone + lone + lone + lone + lone + lone + lone + lone, loneRead, true },
        { "_x0041_abcdef", "_x0041_abc", true }, // the escape costs no room
        { std::string(10, '\x01'), std::string(10, '\x01'), false },
    };
    ExportGrid grid { { "#", "headerlonger" }, {} };
    uint64_t cut = 1; // the header
    for (size_t i = 0; i < std::size(cases); ++i) {
        grid.rows.push_back({ static_cast<double>(i + 1), cases[i].written });
        // Adds 1 for each case marked as cut. Five are, so with the header the report has to say
        // 6.
        cut += cases[i].cut;
    }

    XlsxReport report;
    auto sheets = roundTrip(grid, report, { .maxCellUnits = 10 });
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(report.cutCells, cut);
    ASSERT_EQ(sheets[0].rows.size(), std::size(cases) + 1);
    EXPECT_EQ(rowText(sheets[0].rows[0]), rowText({ "#"s, "headerlong"s }));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(rowText(sheets[0].rows[i + 1]), rowText({ static_cast<double>(i + 1), cases[i].read }))
            << describe(cases[i].written);
    // Widths follow the text after the cut: "headerlong" has 10 characters and gives 12, where the
    // full header would give 14.
    EXPECT_EQ(sheets[0].widths, (std::vector<int> { 3, 12 }));
}

TEST_F(Xlsx, RowsBeyondASheetContinueOnFurtherSheetsUnderTheHeader)
{
    const XlsxLimits limits { .maxRows = 5 }; // the header and four rows per sheet
    // With four rows to a sheet, 4 rows fill the first exactly and the fifth opens a second; 8 and
    // 9 test the same edge one sheet later. No rows at all still give one sheet with the header.
    const struct {
        size_t rows;
        uint32_t sheets;
    } cases[] = { { 0, 1 }, { 4, 1 }, { 5, 2 }, { 8, 2 }, { 9, 3 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows");
        ExportGrid grid { { "#", "value" }, {} };
        for (size_t i = 0; i < c.rows; ++i)
            grid.rows.push_back({ static_cast<double>(i + 1), "row " + std::to_string(i + 1) });

        XlsxReport report;
        auto sheets = roundTrip(grid, report, limits);
        EXPECT_EQ(report.sheets, c.sheets);
        ASSERT_EQ(sheets.size(), c.sheets);
        // Counts data rows across all sheets, so the rows must continue in order from one sheet to
        // the next. The final comparison with the grid's size catches rows lost at the end.
        size_t next = 0;
        for (size_t s = 0; s < sheets.size(); ++s) {
            EXPECT_EQ(sheets[s].name, s == 0 ? "Daten"s : "Daten (" + std::to_string(s + 1) + ")");
            EXPECT_EQ(sheets[s].widths, sheets[0].widths);
            ASSERT_FALSE(sheets[s].rows.empty());
            EXPECT_EQ(rowText(sheets[s].rows[0]), rowText(headerRow(grid.header)));
            EXPECT_LE(sheets[s].rows.size(), 5u);
            for (size_t r = 1; r < sheets[s].rows.size(); ++r, ++next) {
                // Stops before the grid is indexed past its end if the sheets hold more rows than
                // were written.
                ASSERT_LT(next, grid.rows.size());
                EXPECT_EQ(rowText(sheets[s].rows[r]), rowText(grid.rows[next]));
            }
        }
        EXPECT_EQ(next, grid.rows.size());
    }
}

TEST_F(Xlsx, NumbersAndWidthsKeepTheirPointUnderADecimalCommaLocale)
{
    // The window's application takes its numeric locale from the environment, and a German
    // one makes printf write "0,5". The locale is made here where the system has none.
    const char* german = "de_DE.UTF-8";
    // The locale belongs to the whole process, and the test can leave early through ASSERT or
    // GTEST_SKIP. The destructor resets it on each of these ways out, so later tests do not run
    // with a decimal comma.
    struct Restore {
        ~Restore() { std::setlocale(LC_NUMERIC, "C"); }
    } restore;
    if (!std::setlocale(LC_NUMERIC, german)) {
        const std::string folder = path("locales");
        std::filesystem::create_directory(folder);
        const std::string command = "localedef -i de_DE -f UTF-8 " + folder + "/" + german + " >/dev/null 2>&1";
        [[maybe_unused]] const int status = std::system(command.c_str()); // warnings alone make it 1
        // LOCPATH only while loading it: glibc's newlocale leaks its copy of the variable.
        ::setenv("LOCPATH", folder.c_str(), 1);
        // Whether the locale was made is decided by loading it, since the exit status of localedef
        // does not tell.
        const bool made = std::setlocale(LC_NUMERIC, german) != nullptr;
        ::unsetenv("LOCPATH");
        if (!made)
            GTEST_SKIP() << "no German locale: the locales package brings its sources";
    }
    char probe[8];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    // Shows that the comma is really in force; without it the checks below would pass without
    // testing anything.
    ASSERT_STREQ(probe, "0,5");

    const ExportGrid grid { { "#", "x" }, { { 1.0, 0.5 }, { 2.0, -2.25e-7 } } };
    XlsxReport report;
    auto sheets = roundTrip(grid, report);
    ASSERT_EQ(sheets.size(), 1u);
    ASSERT_EQ(sheets[0].rows.size(), 3u);
    // rowText formats numbers while the German locale is still set, so these two lines need
    // formatNumber to keep its point as well as the writer.
    EXPECT_EQ(rowText(sheets[0].rows[1]), "1 | 0.5");
    EXPECT_EQ(rowText(sheets[0].rows[2]), "2 | -2.25e-7");
    // "-2.25e-7" has 8 characters and gives 10.
    EXPECT_EQ(sheets[0].widths, (std::vector<int> { 3, 10 }));
}

TEST_F(Xlsx, MakesRowsAsItWritesThemReportsProgressAndCancelsWithoutLeavingAFile)
{
    // Rows made on demand; `made` lists the indices asked for.
    constexpr uint64_t kRows = 10'000;
    std::vector<uint64_t> made;
    const ExportRows rows { { "#", "t" }, kRows, [&made](uint64_t index, std::vector<ExportCell>& cells) {
                               made.push_back(index);
                               cells = { static_cast<double>(index + 1), "row " + std::to_string(index + 1) };
                           } };
    XlsxReport report;

    // Cancelled before the first row, and from the progress report in the middle: no row is
    // made ahead of the one being written (but for the first hundred, for the widths), and
    // none after the cancel.
    for (bool early : { true, false }) {
        SCOPED_TRACE(early ? "cancelled at once" : "cancelled midway");
        made.clear();
        const std::string file = path("cancelled.xlsx");
        std::atomic<bool> cancel = early;
        uint64_t reports = 0, madeAtCancel = 0;
        // The first report sets the flag, so a second one would mean the writer went on after the
        // cancel. The number of rows made has to equal the number reported as done, which shows
        // that none is made in advance.
        auto error = writeXlsx(rows, file, report, {}, &cancel, [&](uint64_t done, uint64_t total) {
            ++reports;
            EXPECT_LT(done, total);
            EXPECT_EQ(made.size(), done);
            madeAtCancel = made.size();
            cancel = true;
        });
        EXPECT_EQ(error, "Export abgebrochen");
        EXPECT_EQ(reports, early ? 0u : 1u);
        // Cancelled at once, only the hundred rows measured for the widths have been made;
        // cancelled midway, not one more than at the moment of the report.
        EXPECT_EQ(made.size(), early ? 100u : madeAtCancel);
        EXPECT_FALSE(std::filesystem::exists(file));
    }

    made.clear();
    const std::string file = path("done.xlsx");
    std::vector<std::pair<uint64_t, uint64_t>> reports;
    auto error = writeXlsx(
        rows, file, report, {}, nullptr, [&](uint64_t done, uint64_t total) { reports.emplace_back(done, total); });
    ASSERT_FALSE(error) << *error;
    // Exactly as many calls as rows: the hundred rows measured first are kept and written, not
    // asked for a second time.
    ASSERT_EQ(made.size(), kRows);
    for (uint64_t i = 0; i < kRows; ++i)
        ASSERT_EQ(made[i], i) << "each row once, in order";
    ASSERT_GE(reports.size(), 2u) << "some during the export, one at its end";
    // Strictly rising, so the closing report of 10000 of 10000 may not repeat an earlier one.
    for (size_t i = 1; i < reports.size(); ++i)
        EXPECT_LT(reports[i - 1].first, reports[i].first);
    EXPECT_EQ(reports.back(), std::make_pair(kRows, kRows));
    auto sheets = readBack(file);
    ASSERT_EQ(sheets.size(), 1u);
    ASSERT_EQ(sheets[0].rows.size(), kRows + 1);
    EXPECT_EQ(rowText(sheets[0].rows.back()), "10000 | \"row 10000\"");
}

TEST_F(Xlsx, FailuresReturnAMessageAndLeaveNothingBehind)
{
    const ExportGrid small { { "#", "a" }, { { 1.0, "x"s } } };
    XlsxReport report;

    // The file cannot be created: libxlsxwriter's reason is in the message, and what is at
    // the path (here an empty folder) stays.
    const std::string folder = path("folder");
    std::filesystem::create_directory(folder);
    // Two ways to fail: the parent folder does not exist, or the target is itself a folder.
    for (const std::string& target : { path("missing/out.xlsx"), folder }) {
        SCOPED_TRACE(target);
        auto error = writeXlsx(small, target, report);
        ASSERT_TRUE(error);
        EXPECT_NE(error->find(lxw_strerror(LXW_ERROR_CREATING_XLSX_FILE)), std::string::npos) << *error;
    }
    // On POSIX, remove() deletes an empty folder too, so a writer that cleaned up by path after
    // failing to open it would be caught here.
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_FALSE(std::filesystem::exists(path("missing")));

    // More columns than a worksheet has.
    ExportGrid wide { std::vector<std::string>(16'385, "c"), {} };
    const std::string file = path("wide.xlsx");
    auto error = writeXlsx(wide, file, report);
    ASSERT_TRUE(error);
    // The header alone is one column over the limit, without any rows, and the message has to name
    // that limit.
    EXPECT_NE(error->find("16384"), std::string::npos) << *error;
    EXPECT_FALSE(std::filesystem::exists(file));
}

} // namespace
