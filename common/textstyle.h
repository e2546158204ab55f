#pragma once

// The formatting style of a JSON text, read from a sample of its start: its indentation
// unit and whether its lines end in CR LF. The document core reads it from the text it
// parses, the host from a file it compacts; the two rules differ in the details that
// IndentRule names, and each side passes its own.

#include <cstddef>
#include <string>
#include <string_view>

namespace voxtrel {

struct TextStyle {
    std::string indent; // one tab, a run of spaces, or empty
    bool crlf = false; // the sample holds the pair CR LF
};

// How the indentation unit is read from the lines of the sample.
struct IndentRule {
    // In a sample that holds CR LF, lines end at CR LF only (otherwise at every LF).
    bool crlfLines = false;
    // A line's indentation is its whole run of spaces and tabs (otherwise the run of its
    // first byte, when that is a space or a tab).
    bool mixedRuns = false;
    // Only lines with more than white space (SpaceSet::WithByteOrderMark) after their
    // indentation count (otherwise every indented line does, to the end of the sample).
    bool contentOnly = false;
    // The unit is the greatest common divisor of the rises of at most 16 between consecutive
    // indentations, or the smallest indentation when there is no such rise (otherwise the
    // greatest common divisor of all indentations).
    bool fromRises = false;
    // The widest unit (0: no limit).
    size_t maxUnit = 0;
    // The unit when no line is indented.
    std::string_view whenNone;
};

// One tab when a counted indentation holds a tab, else the unit in spaces. O(sample).
TextStyle detectTextStyle(std::string_view sample, const IndentRule& rule);

} // namespace voxtrel
