#include "interface/core/table/xlsx.h"

#include "common/utf8.h"
#include "interface/core/numbers.h"
#include "interface/core/utf.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <locale.h>
#include <vector>

namespace voxtrel::core {

namespace {
    // libxlsxwriter refuses a text of more code points than this (counted before it adds
    // its own escapes), whatever Excel's limit in UTF-16 units allows.
    constexpr size_t kLibraryTextMax = 32'767;
    constexpr double kMaxColumnWidth = 50;
    constexpr size_t kWidthSampleRows = 100;
    // Rows between two looks at the cancel flag and two progress reports.
    constexpr uint64_t kStride = 4096;
    constexpr const char* kCancelled = "Export abgebrochen";

    bool isHex(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

    // True when an underscore at `p` starts "_xHHHH_", which Excel would read as the
    // character U+HHHH; such an underscore is written as its own escape, "_x005F_".
    bool startsEscape(const unsigned char* p, const unsigned char* end)
    {
        return end - p >= 7 && (p[1] | 0x20) == 'x' && isHex(p[2]) && isHex(p[3]) && isHex(p[4]) && isHex(p[5])
            && p[6] == '_';
    }

    // A text as it goes to libxlsxwriter: NUL-terminated, with the UTF-16 length Excel shows.
    struct CellText {
        const char* text;
        size_t units;
        bool cut;
    };

    // Texts of printable ASCII without an escape-like "_x" go as they are.
    bool passesAsIs(const std::string& s)
    {
        const auto* p = reinterpret_cast<const unsigned char*>(s.data());
        const auto* end = p + s.size();
        for (; p < end; ++p) {
            if (*p == 0 || *p >= 0x80 || (*p == '_' && startsEscape(p, end)))
                return false;
        }
        return true;
    }

    // Prepares `s` (WTF-8) for a cell: at most `maxUnits` UTF-16 units, cut before a
    // character that would not fit. Unpaired surrogates, U+FFFE/U+FFFF and invalid bytes become
    // U+FFFD; NUL, which a C string cannot carry, and an escape-like underscore are written as
    // _xHHHH_ escapes. The other control characters stay: libxlsxwriter escapes them itself.
    CellText cellText(const std::string& s, size_t maxUnits, std::string& scratch)
    {
        if (s.size() <= maxUnits && passesAsIs(s))
            return { s.c_str(), s.size(), false };
        scratch.clear();
        // Well-formed first: invalid bytes become U+FFFD and the halves of a pair stored
        // apart one character; what is left of surrogates is unpaired.
        const std::string text = wellFormed(s);
        const char* p = text.data();
        const char* const end = p + text.size();
        size_t units = 0;
        size_t points = 0; // code points handed to libxlsxwriter, escapes included
        while (p < end) {
            const char* at = p;
            uint32_t cp = nextCodePoint(p, end);
            if ((cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF)
                cp = 0xFFFD;
            const auto* u = reinterpret_cast<const unsigned char*>(at);
            const auto* uend = reinterpret_cast<const unsigned char*>(end);
            const char* escape = cp == 0 ? "_x0000_" : (cp == '_' && startsEscape(u, uend)) ? "_x005F_" : nullptr;
            const size_t width = cp >= 0x10000 ? 2 : 1;
            const size_t cost = escape ? 7 : 1;
            if (units + width > maxUnits || points + cost > kLibraryTextMax)
                return { scratch.c_str(), units, true };
            if (escape) {
                scratch.append(escape);
            } else {
                char buf[4];
                scratch.append(buf, encodeUtf8(cp, buf));
            }
            units += width;
            points += cost;
        }
        return { scratch.c_str(), units, false };
    }

    // The length of a cell's text as the table shows it, in UTF-16 units.
    size_t shownLength(const ExportCell& cell, size_t maxUnits, std::string& scratch)
    {
        if (const auto* d = std::get_if<double>(&cell)) {
            if (!std::isfinite(*d))
                return 0;
            char buf[32];
            return static_cast<size_t>(writeNumber(buf, *d) - buf);
        }
        if (const auto* b = std::get_if<bool>(&cell))
            return *b ? 4 : 5;
        if (const auto* s = std::get_if<std::string>(&cell))
            return cellText(*s, maxUnits, scratch).units;
        if (const auto* digits = std::get_if<ExportDigits>(&cell))
            return cellText(digits->text, maxUnits, scratch).units;
        return 0;
    }

    // libxlsxwriter writes numbers and column widths with printf, which follows the numeric
    // locale: under a German one (which the window's application takes from the
    // environment) 0.5 would be written "0,5", and Excel would refuse the workbook. The
    // thread that writes uses the C locale while it writes.
    class CLocale {
    public:
        CLocale()
        {
            // Made once: glibc's newlocale leaks a little each time LOCPATH is set.
            static const locale_t numbers = newlocale(LC_ALL_MASK, "C", nullptr);
            if (numbers)
                m_previous = uselocale(numbers);
        }
        ~CLocale()
        {
            if (m_previous)
                uselocale(m_previous);
        }
        CLocale(const CLocale&) = delete;
        CLocale& operator=(const CLocale&) = delete;

    private:
        locale_t m_previous = nullptr;
    };

    std::string failure(const char* what, lxw_error error)
    {
        return std::string("XLSX-Export fehlgeschlagen (") + what + "): " + lxw_strerror(error);
    }
} // namespace

std::optional<std::string> writeXlsx(const ExportRows& rows, const std::string& path, XlsxReport& report,
    const XlsxLimits& limits, const std::atomic<bool>* cancel,
    const std::function<void(uint64_t rowsDone, uint64_t total)>& progress)
{
    report = {};
    const uint64_t rowsPerSheet = std::clamp<uint64_t>(limits.maxRows, 2, LXW_ROW_MAX) - 1;
    const size_t maxUnits = std::min<size_t>(limits.maxCellUnits, kLibraryTextMax);
    const uint64_t total = rows.count;
    auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };

    // The first rows are made ahead for the column widths; the others as they are written.
    const uint64_t sampled = std::min<uint64_t>(kWidthSampleRows, total);
    std::vector<std::vector<ExportCell>> sample(sampled);
    for (uint64_t r = 0; r < sampled; ++r)
        rows.row(r, sample[r]);
    size_t columns = rows.header.size();
    for (const auto& row : sample)
        columns = std::max(columns, row.size());
    if (columns > LXW_COL_MAX)
        return "XLSX-Export fehlgeschlagen: mehr als " + std::to_string(LXW_COL_MAX) + " Spalten";

    std::string scratch;
    // The header as written on every worksheet; a cut name counts once.
    std::vector<std::string> header;
    std::vector<double> widths(columns, 0);
    for (size_t c = 0; c < rows.header.size(); ++c) {
        CellText t = cellText(rows.header[c], maxUnits, scratch);
        header.emplace_back(t.text);
        widths[c] = static_cast<double>(t.units);
        report.cutCells += t.cut;
    }
    for (const auto& row : sample) {
        for (size_t c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], static_cast<double>(shownLength(row[c], maxUnits, scratch)));
    }
    for (double& w : widths)
        w = std::min(w + 2, kMaxColumnWidth);

    const CLocale numbers;
    lxw_workbook_options options {};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* workbook = workbook_new_opt(path.c_str(), &options);
    if (!workbook)
        return std::string("XLSX-Export fehlgeschlagen: Arbeitsmappe konnte nicht angelegt werden");

    std::optional<std::string> error;
    bool stopped = false;
    // Starts the next worksheet: widths, then the header row.
    auto addSheet = [&]() -> lxw_worksheet* {
        std::string name = report.sheets == 0 ? "Daten" : "Daten (" + std::to_string(report.sheets + 1) + ")";
        lxw_worksheet* sheet = workbook_add_worksheet(workbook, name.c_str());
        if (!sheet) {
            error = "XLSX-Export fehlgeschlagen: Tabellenblatt konnte nicht angelegt werden";
            return nullptr;
        }
        ++report.sheets;
        for (size_t c = 0; c < columns; ++c) {
            auto col = static_cast<lxw_col_t>(c);
            if (lxw_error e = worksheet_set_column(sheet, col, col, widths[c], nullptr)) {
                error = failure("Spaltenbreite", e);
                return nullptr;
            }
        }
        for (size_t c = 0; c < header.size(); ++c) {
            if (lxw_error e = worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), header[c].c_str(), nullptr)) {
                error = failure("Kopfzeile", e);
                return nullptr;
            }
        }
        return sheet;
    };

    lxw_worksheet* sheet = nullptr;
    lxw_row_t sheetRow = 0;
    std::vector<ExportCell> next; // the row at hand past the sample
    try {
        for (uint64_t i = 0; i < total && !error; ++i) {
            if (i % kStride == 0) {
                if (progress && i > 0)
                    progress(i, total);
                if (cancelled()) {
                    stopped = true;
                    break;
                }
            }
            if (i % rowsPerSheet == 0) {
                if (!(sheet = addSheet()))
                    break;
                sheetRow = 1;
            }
            std::vector<ExportCell>* row = &next;
            if (i < sampled) {
                row = &sample[i];
            } else {
                if (i == sampled)
                    std::vector<std::vector<ExportCell>>().swap(sample);
                rows.row(i, next);
            }
            for (size_t c = 0; c < row->size(); ++c) {
                const ExportCell& cell = (*row)[c];
                const auto col = static_cast<lxw_col_t>(c);
                lxw_error e = LXW_NO_ERROR;
                if (const auto* d = std::get_if<double>(&cell)) {
                    if (std::isfinite(*d))
                        e = worksheet_write_number(sheet, sheetRow, col, *d, nullptr);
                } else if (const auto* b = std::get_if<bool>(&cell)) {
                    e = worksheet_write_boolean(sheet, sheetRow, col, *b ? 1 : 0, nullptr);
                } else if (const auto* s = std::get_if<std::string>(&cell)) {
                    CellText t = cellText(*s, maxUnits, scratch);
                    report.cutCells += t.cut;
                    e = worksheet_write_string(sheet, sheetRow, col, t.text, nullptr);
                } else if (const auto* digits = std::get_if<ExportDigits>(&cell)) {
                    CellText t = cellText(digits->text, maxUnits, scratch);
                    report.cutCells += t.cut;
                    ++report.numbersAsText;
                    e = worksheet_write_string(sheet, sheetRow, col, t.text, nullptr);
                }
                if (e) {
                    error = failure("Zelle", e);
                    break;
                }
            }
            ++sheetRow;
        }
    } catch (...) {
        // Making a row failed (out of memory): the workbook's temporary files go, no file stays.
        if (workbook_close(workbook) != LXW_ERROR_CREATING_XLSX_FILE)
            std::remove(path.c_str());
        throw;
    }
    // A cancel that came after the last look still counts: the caller has given up on the file.
    if (!error && !stopped && cancelled())
        stopped = true;
    if (!sheet && !error && !stopped)
        addSheet(); // no rows: the header alone

    // Closing writes the file; it is the only way to release the workbook and its temporary
    // files, so a cancelled or failed export is written too and then removed. The file was
    // never created when closing fails with LXW_ERROR_CREATING_XLSX_FILE: whatever is at the
    // path then is not ours to remove.
    const lxw_error closed = workbook_close(workbook);
    if (!error && !stopped && closed != LXW_NO_ERROR)
        error = failure("Schreiben", closed);
    if (error || stopped) {
        if (closed != LXW_ERROR_CREATING_XLSX_FILE)
            std::remove(path.c_str());
        return stopped ? std::string(kCancelled) : *error;
    }
    if (progress)
        progress(total, total);
    return std::nullopt;
}

} // namespace voxtrel::core
