/*
 * Reads the indentation unit and line ending of a JSON sample in one pass over its lines. The
 * leading runs that count feed a common divisor, taken over the runs themselves or over the rises
 * between them, while a tab in one of them overrides that arithmetic.
 */
#include "common/textstyle.h"

#include "common/utf8.h"

#include <algorithm>
#include <numeric>

namespace voxtrel {

TextStyle detectTextStyle(std::string_view sample, const IndentRule& rule)
{
    constexpr size_t kNone = std::string_view::npos;
    TextStyle style;
    style.crlf = sample.find("\r\n") != kNone;
    const std::string_view lineEnd = rule.crlfLines && style.crlf ? "\r\n" : "\n";
    const char* sampleEnd = sample.data() + sample.size();
    bool tab = false;
    size_t unit = 0;
    size_t smallest = kNone;
    size_t previous = kNone;
    for (size_t start = 0;;) {
        const size_t end = sample.find(lineEnd, start);
        const std::string_view line = sample.substr(start, end == kNone ? kNone : end - start);
        size_t run = 0;
        // A line of nothing but blanks makes the search return npos; min turns that into the
        // line's length.
        if (rule.mixedRuns)
            run = std::min(line.find_first_not_of(" \t"), line.size());
        else if (!line.empty() && (line[0] == ' ' || line[0] == '\t'))
            run = std::min(line.find_first_not_of(line[0]), line.size());
        const bool counts = run > 0
            && (!rule.contentOnly
                || (run < line.size() && !spaceAt(line.data() + run, sampleEnd, SpaceSet::WithByteOrderMark)));
        if (counts) {
            tab = tab || line.substr(0, run).find('\t') != kNone;
            if (!rule.fromRises) {
                // gcd(0, run) is run, so the first indentation seeds the unit.
                unit = std::gcd(unit, run);
            } else {
                // Falls and rises above 16 leave the unit alone but still move previous.
                // Indentations 2, 4, 8 rise by 2 and 4, giving 2.
                if (previous != kNone && run > previous && run - previous <= 16)
                    unit = std::gcd(unit, run - previous);
                smallest = std::min(smallest, run);
                previous = run;
            }
        }
        if (end == kNone)
            break;
        start = end + lineEnd.size();
    }
    if (tab) {
        style.indent = "\t";
        return style;
    }
    if (unit == 0 && smallest != kNone)
        unit = smallest;
    if (rule.maxUnit)
        unit = std::min(unit, rule.maxUnit);
    style.indent = unit ? std::string(unit, ' ') : std::string(rule.whenNone);
    return style;
}

} // namespace voxtrel
