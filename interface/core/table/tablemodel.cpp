/*
 * Turns an array of JSON records into a flat table and prepares it for display and export.
 * buildTable() flattens each record into an object whose keys are column paths, holding only the
 * cells that record has, and then sorts the columns. prepareRows() never moves rows: it returns
 * the row indices that pass the filters, in sorted order, and the export reads through such a
 * list. Cells are found by the column's key value, so code that visits many rows resolves each key
 * once through tableColumnKey() and then calls tableCell() per row.
 */
#include "interface/core/table/tablemodel.h"

#include "interface/core/builder.h"
#include "interface/core/path.h"
#include "interface/core/textservices.h"
#include "interface/core/utf.h"
#include "interface/core/writer.h"

#include "common/twothreads.h"

#include <algorithm>
#include <ctime>
#include <unordered_map>

namespace voxtrel::core {

namespace {

    // Cancellation and progress are handled once per this many records, which keeps atomic loads
    // and callbacks out of most iterations.
    constexpr uint32_t kCheckRecords = 1024;

    // Flattens records into rows. Column names are made once: a member of a column is
    // looked up by the column and the member name's value (a parsed document shares one
    // name value between its records), and only on a miss is its text built.
    class RowFlattener {
    public:
        explicit RowFlattener(TableBuild& table)
            : m_table(table)
        {
        }

        // Expects a container. Values are pushed last to first so that the stack yields them in
        // document order. An empty record gives an object without cells, which still counts as a
        // row.
        Value row(const Value& record)
        {
            m_cells.clear();
            // Counting starts at 1, so the 0 that fills m_seen never equals a real record.
            ++m_record;
            if (record.isArray()) {
                // A record that is an array: its first elements, without a length column.
                const uint32_t n = std::min<uint32_t>(record.size(), kTableArrayElements);
                for (uint32_t i = n; i-- > 0;)
                    m_pending.push_back({ &record.at(i), child(kNoColumn, i), 1 });
            } else {
                m_pending.push_back({ &record, kNoColumn, 0 });
            }
            drain();
            return m_builder.object(m_cells);
        }

    private:
        static constexpr uint32_t kNoColumn = UINT32_MAX;

        struct Frame {
            const Value* value; // nullptr: the length cell of an array
            uint32_t column;
            int arrayDepth; // arrays enclosing this value within the record
            uint32_t length = 0;
        };

        // Depth first over the pending values, in order; no recursion over nesting.
        void drain()
        {
            while (!m_pending.empty()) {
                // The frame is copied because the pushes below may reallocate the stack. Its value
                // pointer leads into the record, which has to stay alive until the drain ends.
                const Frame f = m_pending.back();
                m_pending.pop_back();
                if (!f.value) {
                    cell(f.column, Value::number(f.length));
                    continue;
                }
                const Value& v = *f.value;
                if (v.isObject()) {
                    const auto members = v.members();
                    // Path ids are handed out here in push order, last member first, but columns
                    // are numbered only in cell(), in the order the cells come out. An empty
                    // object pushes nothing and so leaves no cell.
                    for (size_t i = members.size(); i-- > 0;)
                        m_pending.push_back({ &members[i].value, member(f.column, members[i].key), f.arrayDepth });
                } else if (v.isArray() && f.arrayDepth <= kTableArrayDepth) {
                    if (v.size() == 0) {
                        cell(f.column, m_emptyArrayText);
                        continue;
                    }
                    // The length column goes after the columns of the array's elements.
                    if (v.size() > kTableArrayElements)
                        m_pending.push_back({ nullptr, lengthColumn(f.column), 0, v.size() });
                    const uint32_t n = std::min<uint32_t>(v.size(), kTableArrayElements);
                    for (uint32_t i = n; i-- > 0;)
                        m_pending.push_back({ &v.at(i), child(f.column, i), f.arrayDepth + 1 });
                } else {
                    cell(f.column, v);
                }
            }
        }

        // Stores a cell under the path `path`, which becomes a column on its first cell.
        void cell(uint32_t path, const Value& v)
        {
            // The reference stays valid because nothing in this method grows m_columnOf. A path
            // that only leads to deeper cells keeps kNoColumn and never shows up as a column.
            uint32_t& column = m_columnOf[path];
            if (column == kNoColumn) {
                column = static_cast<uint32_t>(m_table.columns.size());
                m_table.columns.push_back(m_paths[path]);
                m_table.columnKeys.push_back(Value::string(m_paths[path]));
            }
            // A column appears once per row (two spellings of one column would be a fault
            // of the naming; the first cell wins).
            if (m_seen.size() <= column)
                m_seen.resize(column + 1, 0);
            if (m_seen[column] == m_record)
                return;
            // Marking with the record number saves clearing the vector for each row: a 7 left by
            // record 7 blocks a second cell in that record and means nothing to record 8.
            m_seen[column] = m_record;
            m_cells.push_back({ m_table.columnKeys[column], v });
        }

        // The id of a path name (of a cell or of a container on the way to cells).
        uint32_t columnFor(std::string name)
        {
            auto [at, added] = m_byName.try_emplace(std::move(name), static_cast<uint32_t>(m_paths.size()));
            if (added) {
                m_paths.push_back(at->first);
                m_columnOf.push_back(kNoColumn);
            }
            return at->second;
        }

        const std::string& nameOf(uint32_t path) const
        {
            static const std::string empty;
            return path == kNoColumn ? empty : m_paths[path];
        }

        uint32_t member(uint32_t parent, const Value& key)
        {
            // The slot is only a hash and different pairs may share it, so the entries behind it
            // are compared by parent and exact bits.
            const uint64_t slot = (uint64_t(parent) << 32) ^ key.bits() ^ (key.bits() >> 29);
            auto& entries = m_byMember[slot];
            for (const auto& [p, bits, column] : entries)
                if (p == parent && bits == key.bits())
                    return column;
            // A copy is needed, as nameOf() returns a reference into m_paths, which columnFor()
            // may reallocate.
            std::string name = nameOf(parent);
            appendNameSegment(name, key.str());
            // A name at the top level has no parent to be separated from, so its leading dot goes:
            // "a" at the top, "a.b" below it.
            if (parent == kNoColumn && !name.empty() && name[0] == '.')
                name.erase(0, 1);
            const uint32_t column = columnFor(std::move(name));
            entries.push_back({ parent, key.bits(), column });
            // The entry refers to the name by its bits: keep the name alive.
            if (key.isNode())
                m_keptNames.push_back(key);
            return column;
        }

        uint32_t child(uint32_t parent, uint32_t index)
        {
            // Parent and index fill 32 bits each, so the slot is exact and needs no second
            // comparison. Parent 2 with index 3 gives 2 * 4294967296 + 3 = 8589934595.
            const uint64_t slot = (uint64_t(parent) << 32) | index;
            auto [at, added] = m_byIndex.try_emplace(slot, 0);
            if (added) {
                std::string name = nameOf(parent);
                appendIndexSegment(name, index);
                at->second = columnFor(std::move(name));
            }
            return at->second;
        }

        uint32_t lengthColumn(uint32_t parent)
        {
            auto [at, added] = m_lengthOf.try_emplace(parent, 0);
            if (added)
                at->second = columnFor(nameOf(parent) + ".length");
            return at->second;
        }

        struct MemberEntry {
            uint32_t parent;
            uint64_t bits;
            uint32_t column;
        };

        TableBuild& m_table;
        TreeBuilder m_builder;
        std::vector<Member> m_cells;
        std::vector<Frame> m_pending;
        std::vector<uint64_t> m_seen;
        uint64_t m_record = 0;
        std::unordered_map<std::string, uint32_t> m_byName;
        std::vector<std::string> m_paths; // by path id
        std::vector<uint32_t> m_columnOf; // path id -> column, or kNoColumn before its first cell
        std::unordered_map<uint64_t, std::vector<MemberEntry>> m_byMember;
        std::unordered_map<uint64_t, uint32_t> m_byIndex;
        std::unordered_map<uint32_t, uint32_t> m_lengthOf;
        std::vector<Value> m_keptNames;
        const Value m_emptyArrayText = Value::string("[]");
    };

    // Counts the separators in a column name as its depth: "a" gives 0, "a.b" gives 1 and "a.b[0]"
    // gives 2.
    size_t nesting(std::string_view name)
    {
        return static_cast<size_t>(
            std::count_if(name.begin(), name.end(), [](char c) { return c == '.' || c == '['; }));
    }

} // namespace

Result<TableBuild> buildTable(const Value& array, const std::atomic<bool>* cancel, const TableProgress& progress)
{
    TableBuild table;
    RowFlattener flattener(table);
    std::vector<Value> rows;
    const uint32_t n = array.size();
    rows.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        if (i % kCheckRecords == 0 && i) {
            if (cancel && cancel->load(std::memory_order_relaxed))
                return Error { "Tabellenaufbau abgebrochen" };
            if (progress)
                progress(i, n);
        }
        const Value& record = array.isArray() ? array.at(i) : array;
        // Elements that are not containers give no row, so a row index can differ from the array
        // index. For [{..}, 5, {..}] the table has 2 records, while progress still counts towards
        // 3.
        if (!record.isContainer())
            continue;
        rows.push_back(flattener.row(record));
    }
    table.records = rows.size();
    TreeBuilder builder;
    table.rows = builder.array(rows);
    // Columns by nesting, then collation; keys follow their columns.
    std::vector<uint32_t> order(table.columns.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const TextServices& text = textServices();
    std::vector<size_t> depth(table.columns.size());
    for (size_t i = 0; i < depth.size(); ++i)
        depth[i] = nesting(table.columns[i]);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        if (depth[a] != depth[b])
            return depth[a] < depth[b];
        return text.collate(table.columns[a], table.columns[b]) < 0;
    });
    std::vector<std::string> columns;
    std::vector<Value> keys;
    for (uint32_t i : order) {
        // Moving is possible only now that sorting is over, as the comparison reads these names.
        columns.push_back(std::move(table.columns[i]));
        keys.push_back(std::move(table.columnKeys[i]));
    }
    table.columns = std::move(columns);
    table.columnKeys = std::move(keys);
    return table;
}

// Prefers the selected value, then the root, then the first nested array that fits. Only the first
// element of an array is looked at; for the selection and the root a leading null is accepted too,
// but the nested search wants a container. Gives nothing when no array fits.
std::optional<TableTarget> tableTarget(const Value& root, const Value* selected, std::string_view selectedPath)
{
    auto usable = [](const Value& v) {
        if (!v.isArray() || v.size() == 0)
            return false;
        const Value& first = v.at(0);
        return first.isContainer() || first.isNull();
    };
    if (selected && usable(*selected))
        return TableTarget { *selected, std::string(selectedPath) };
    if (usable(root))
        return TableTarget { root, "root" };
    // Depth first in member order, at most five levels below the root.
    struct Frame {
        const Value* value;
        int depth;
    };
    std::vector<Frame> pending { { &root, 0 } };
    while (!pending.empty()) {
        const Frame f = pending.back();
        pending.pop_back();
        const Value& v = *f.value;
        if (f.depth > 0 && v.isArray() && v.size() > 0 && v.at(0).isContainer())
            return TableTarget { v, "root" };
        // An array at level five is still tested above, but nothing below that level is pushed.
        if (f.depth == 5 || !v.isContainer())
            continue;
        // Pushed in reverse so that the first member is popped first. With {"a": [1, 2], "b":
        // [{}]}, "a" is tested and rejected before "b" is taken.
        for (uint32_t i = v.size(); i-- > 0;)
            pending.push_back({ &v.at(i), f.depth + 1 });
    }
    return std::nullopt;
}

// Columns past the first kMaxTableColumns start hidden but stay in `all`, so they can be shown
// later. The order of `names` therefore decides which ones are visible at first.
TableColumns TableColumns::initial(std::vector<std::string> names)
{
    TableColumns c;
    c.all = std::move(names);
    for (size_t i = kMaxTableColumns; i < c.all.size(); ++i)
        c.hidden.insert(c.all[i]);
    return c;
}

// Pinned columns come first, each group in the order of `all`, and hiding beats pinning. With a,
// b, c, d, where c is pinned and b is hidden, the result is c, a, d.
std::vector<std::string> TableColumns::visible() const
{
    std::vector<std::string> out;
    for (const std::string& name : all)
        if (pinned.contains(name) && !hidden.contains(name))
            out.push_back(name);
    for (const std::string& name : all)
        if (!pinned.contains(name) && !hidden.contains(name))
            out.push_back(name);
    return out;
}

// Searches linearly, so call it once per column and not once per cell. An unknown name gives a
// default Value, and tableCell() then still has the name to compare by.
Value tableColumnKey(const TableBuild& table, std::string_view column)
{
    const auto it = std::find(table.columns.begin(), table.columns.end(), column);
    return it == table.columns.end() ? Value() : table.columnKeys[static_cast<size_t>(it - table.columns.begin())];
}

// Returns nullptr when the row has no such cell, which differs from a cell holding null. The
// pointer leads into the row and must not outlive it. A missing cell costs both passes over the
// members.
const Value* tableCell(const Value& row, const Value& key, std::string_view column)
{
    const auto members = row.members();
    for (const Member& m : members)
        if (m.key.sameAs(key))
            return &m.value;
    // A name value of another table (or none): compare the text.
    for (const Member& m : members)
        if (m.key.str() == column)
            return &m.value;
    return nullptr;
}

namespace {

    // The text the full-text filter reads.
    void cellTextInto(const Value& v, std::string& out)
    {
        out.clear();
        // Strings are taken without quotes, so a filter for a quote character matches only quotes
        // that are part of the text.
        if (v.isString())
            out.append(v.str());
        else
            out = valueText(v);
    }

    // ASCII letters lower-cased in place; false when the text has other characters.
    bool lowerAscii(std::string& text)
    {
        for (char& c : text) {
            if (static_cast<unsigned char>(c) >= 0x80)
                return false;
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        return true;
    }

    // A cell's place in the sort: absent and null after the rest; numbers by value; any
    // other pair by the collation of their texts.
    struct SortCell {
        // Only rows that survive the filter get their kind set, and only those are read by the
        // sort.
        enum Kind : uint8_t { Number, Text, Missing } kind;
        double number = 0;
        std::string text;
    };

} // namespace

// Returns indices into table.rows, or nothing when cancelled. A table of up to 1024 rows reaches
// no cancellation check and runs to its end, as does the sort. The columns in `visible` limit the
// full-text filter only; rules and sorting may use hidden columns too.
std::optional<std::vector<uint32_t>> prepareRows(const TableBuild& table, const std::vector<std::string>& visible,
    const TableQuery& query, const std::atomic<bool>* cancel, const TableProgress& progress)
{
    const uint32_t total = table.rows.size();
    std::vector<std::pair<Value, std::string_view>> shown;
    for (const std::string& name : visible)
        shown.emplace_back(tableColumnKey(table, name), name);
    std::vector<std::pair<Value, const FilterRule*>> rules;
    for (const FilterRule& rule : query.rules)
        rules.emplace_back(tableColumnKey(table, rule.column), &rule);
    const TextServices& text = textServices();
    std::string needle = query.filter.empty() ? std::string() : text.toLower(query.filter);

    // Whether row i is kept, over a range of rows; one half of a long table per thread.
    std::atomic<bool> stop { false };
    std::atomic<uint64_t> otherDone { 0 };
    // Bytes and not vector<bool>, whose neighbouring elements share a word: here two threads write
    // separate elements side by side at the middle.
    std::vector<uint8_t> kept(total, 0);
    // Both halves only read the table, and each writes its own part of `kept`. The buffer for the
    // cell text is local, so each thread has its own.
    auto filterRange = [&](uint32_t begin, uint32_t end, bool reports) {
        std::string cellText;
        for (uint32_t i = begin; i < end; ++i) {
            if ((i - begin) % kCheckRecords == 0 && i != begin) {
                if ((cancel && cancel->load(std::memory_order_relaxed)) || stop.load(std::memory_order_relaxed)) {
                    // Raising the shared flag makes the other half end at its next check and tells
                    // the code below that `kept` is incomplete.
                    stop = true;
                    return;
                }
                // Just one half calls the progress callback and adds what the other has counted so
                // far. With 4096 rows, the first half at row 1024 reports 2048 if the second has
                // also done 1024.
                if (!reports)
                    otherDone.fetch_add(kCheckRecords, std::memory_order_relaxed);
                else if (progress)
                    progress(i - begin + otherDone.load(std::memory_order_relaxed), total);
            }
            const Value& row = table.rows.at(i);
            bool keep = true;
            // Every rule must match, while for the full-text filter below a single visible cell is
            // enough. A row without the column hands nullptr to matchesFilter().
            for (const auto& [key, rule] : rules) {
                if (!matchesFilter(tableCell(row, key, rule->column), *rule)) {
                    keep = false;
                    break;
                }
            }
            if (keep && !needle.empty()) {
                keep = false;
                for (const auto& [key, name] : shown) {
                    const Value* cell = tableCell(row, key, name);
                    if (!cell || cell->isNull())
                        continue;
                    cellTextInto(*cell, cellText);
                    // Plain ASCII is lower-cased in place; only text with other characters takes
                    // the route through the text services. Both sides of the search must be in
                    // lower case, and the needle was converted once above.
                    if (!lowerAscii(cellText))
                        cellText = text.toLower(cellText);
                    if (cellText.find(needle) != std::string::npos) {
                        keep = true;
                        break;
                    }
                }
            }
            kept[i] = keep;
        }
    };
    // Split only when each half has at least 1024 rows. A total of 5001 is divided into rows 0 to
    // 2499 and 2500 to 5000.
    if (total >= 2 * kCheckRecords) {
        const uint32_t mid = total / 2;
        runInTwo([&] { filterRange(mid, total, false); }, [&] { filterRange(0, mid, true); }, [&] { stop = true; });
    } else {
        filterRange(0, total, true);
    }
    if (stop)
        return std::nullopt;
    // Collected in ascending order, so without a sort column the rows keep the order of the table.
    std::vector<uint32_t> order;
    for (uint32_t i = 0; i < total; ++i)
        if (kept[i])
            order.push_back(i);
    if (!query.sortColumn)
        return order;

    const Value sortKey = tableColumnKey(table, *query.sortColumn);
    // Indexed by row number and not by place in `order`, because the sort moves the entries of
    // `order` while the comparison looks the cells up.
    std::vector<SortCell> cells(total);
    bool anyText = false;
    for (uint32_t i : order) {
        const Value* cell = tableCell(table.rows.at(i), sortKey, *query.sortColumn);
        SortCell& c = cells[i];
        if (!cell || cell->isNull()) {
            c.kind = SortCell::Missing;
        } else if (cell->isNumber()) {
            c.kind = SortCell::Number;
            c.number = cell->toNumber();
        } else {
            c.kind = SortCell::Text;
            cellTextInto(*cell, c.text);
            anyText = true;
        }
    }
    // A number meets a text by its number form: written once, and only when texts exist.
    if (anyText)
        for (uint32_t i : order)
            if (cells[i].kind == SortCell::Number)
                cells[i].text = valueText(Value::number(cells[i].number));
    const bool ascending = query.ascending;
    std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
        const SortCell& a = cells[x];
        const SortCell& b = cells[y];
        // Handled before the direction is applied, so missing cells come last both ways: 3, null,
        // 10 gives 3, 10, null ascending and 10, 3, null descending. Two missing cells count as
        // equal.
        if (a.kind == SortCell::Missing || b.kind == SortCell::Missing)
            return a.kind != SortCell::Missing && b.kind == SortCell::Missing;
        int c;
        if (a.kind == SortCell::Number && b.kind == SortCell::Number)
            c = a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
        else
            c = text.collate(a.text, b.text);
        // Descending order tests for c > 0 instead of reversing the result, so equal cells stay in
        // table order in both directions.
        return ascending ? c < 0 : c > 0;
    });
    return order;
}

// An absent cell gives empty text and a JSON null gives "null", both in the Null style. Containers
// are shown by their size alone: an array of three as "[3]", an object with two members as "{2}".
CellText tableCellText(const Value* cell)
{
    if (!cell)
        return { std::string(), CellStyle::Null };
    const Value& v = *cell;
    switch (v.kind()) {
    case Kind::Null:
        return { "null", CellStyle::Null };
    case Kind::String: {
        const std::string_view s = v.str();
        // The limit counts UTF-16 units of the string itself; the quotes and the ellipsis come on
        // top.
        if (utf16Length(s) > kTableCellUnits)
            return { "\"" + prefixUtf16(s, kTableCellUnits) + "…\"", CellStyle::String };
        return { "\"" + std::string(s) + "\"", CellStyle::String };
    }
    case Kind::Number:
        return { valueText(v), CellStyle::Number };
    case Kind::Bool:
        return { v.toBool() ? "true" : "false", CellStyle::Boolean };
    case Kind::Array:
        return { "[" + std::to_string(v.size()) + "]", CellStyle::Plain };
    case Kind::Object:
        return { "{" + std::to_string(v.size()) + "}", CellStyle::Plain };
    }
    return { std::string(), CellStyle::Plain };
}

// The returned rows keep references to `table` and `order`, so both must outlive them and stay
// unchanged; the column names and keys are copied. An index must be below `count`, as it is not
// checked.
ExportRows tableExportRows(
    const TableBuild& table, const std::vector<uint32_t>& order, const std::vector<std::string>& columns)
{
    std::vector<Value> keys;
    for (const std::string& name : columns)
        keys.push_back(tableColumnKey(table, name));
    ExportRows rows;
    rows.header.push_back("#");
    rows.header.insert(rows.header.end(), columns.begin(), columns.end());
    rows.count = order.size();
    rows.row = [&table, &order, columns, keys = std::move(keys)](uint64_t index, std::vector<ExportCell>& cells) {
        // A text cell keeps its string, and with it the room the previous row's text took.
        auto setText = [](ExportCell& out, std::string_view text) {
            if (auto* s = std::get_if<std::string>(&out))
                s->assign(text);
            else
                out.emplace<std::string>(text);
        };
        const Value& row = table.rows.at(order[index]);
        cells.resize(columns.size() + 1);
        // The position counts from 1 in the exported order: index 0 gets 1, whatever row of the
        // table it stands for.
        cells[0] = static_cast<double>(index + 1);
        for (size_t c = 0; c < columns.size(); ++c) {
            ExportCell& out = cells[c + 1];
            const Value* cell = tableCell(row, keys[c], columns[c]);
            if (!cell || cell->isNull()) {
                out = std::monostate {};
            } else if (cell->isArray()) {
                setText(out, "[" + std::to_string(cell->size()) + "]");
            } else if (cell->isObject()) {
                out = toJson(*cell);
            } else if (cell->isNumber()) {
                // A number with its own digits goes out as text of those digits, since converting
                // it to double would change it. Any other number is passed on as a double.
                if (const std::string_view digits = cell->exactText(); !digits.empty())
                    out = ExportDigits { std::string(digits) };
                else
                    out = cell->toNumber();
            } else if (cell->isBool()) {
                out = cell->toBool();
            } else {
                setText(out, cell->str());
            }
        }
    };
    return rows;
}

// The time is written in UTC, so the same second gives the same name in any time zone: 90061 gives
// "export_1970-01-02-01-01-01.xlsx".
std::string tableExportFileName(int64_t utcSeconds)
{
    const std::time_t t = static_cast<std::time_t>(utcSeconds);
    std::tm tm {};
    // Fills the local `tm`, unlike gmtime(), whose shared result another thread could overwrite.
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "export_%Y-%m-%d-%H-%M-%S.xlsx", &tm);
    return buf;
}

} // namespace voxtrel::core
