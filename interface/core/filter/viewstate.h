#pragma once

// The tree view's state as it is stored per tab, and its sanitising: whatever a stored
// setting holds, reading it back yields a well-formed state of bounded size.

#include "interface/core/value.h"

#include <optional>
#include <string>
#include <vector>

namespace voxtrel::core {

struct ViewState {
    double scrollTop = 0;
    std::vector<std::string> expanded { "root" };
    bool expandAllMode = false;
    std::optional<int64_t> depth; // the expand-all depth limit; nothing: unlimited
    std::vector<std::string> collapsed; // collapsed while expand-all is on
    std::vector<std::string> opened; // opened by hand below the expand-all depth limit
    std::optional<std::string> selectedPath;

    bool operator==(const ViewState&) const = default;
};

// At most this many paths are kept of each stored list.
inline constexpr size_t kMaxViewPaths = 500;

// Readers and writers of stored values, shared by everything read back from the store.
// The string entries of a stored list (nothing but strings, the first `limit`), empty for
// anything that is not a list.
std::vector<std::string> storedStrings(const Value* list, size_t limit);
// A list of strings as a value.
Value stringListValue(const std::vector<std::string>& items);
// A stored integer above 0 (at most 2^53 - 1), or nothing.
std::optional<int64_t> storedPositiveInteger(const Value* v);

// The view state of a stored value (anything; a missing or malformed one counts as an
// empty record): scroll a finite number of at least 0, the string entries of the path lists
// (the first 500), expand-all only when exactly true, depth a positive integer or none, the
// selection a string or none. Expanded defaults to the root alone.
ViewState safeView(const Value* stored);

// The stored form: {"scrollTop", "expanded", "expandAllMode", "depth", "collapsed",
// "opened", "selectedPath"}, depth and selection null when absent, "opened" only when it
// has entries.
Value viewStateValue(const ViewState& view);

} // namespace voxtrel::core
