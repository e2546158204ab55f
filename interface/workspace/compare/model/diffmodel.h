#pragma once

// The widget-free half of the comparison view: the ignore list and the key proposal, the
// texts of the result boxes (made on the worker thread next to the comparison, so the view
// only lays them out), and taking one field change over into a record.

#include "interface/core/compare/compare.h"
#include "interface/core/value.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace voxtrel::workspace {

// At most this many record boxes are shown; the rest is only counted.
inline constexpr size_t kDiffMaxBoxes = 2000;
// Value texts are cut after this many UTF-16 code units.
inline constexpr size_t kDiffValueUnits = 1200;
// Duplicate key values named in the message.
inline constexpr size_t kDiffDuplicatesShown = 10;

// The ignore field's text: split at commas, each entry trimmed, empty entries dropped.
std::vector<std::string> diffIgnoreList(const QString& text);

// The key candidates of the second list's records that the active list's records offer
// too, in the second list's order.
std::vector<std::string> diffKeyOptions(const core::Value& leftRows, const core::Value& rightRows);

// The key to choose: `previous` while it is offered, else the first of id, ID, uuid,
// hostname and name that is offered, else none (empty).
std::string proposeDiffKey(const std::vector<std::string>& offered, const std::string& previous);

// The indented form (two spaces) of a value, cut after 1200 code units with "…" appended.
// Only about that much of a large value is ever written.
QString diffValueText(const core::Value& value);

enum class DiffStatus { Added, Removed, Changed };

struct DiffLine {
    QString path; // member names joined with "."; empty for the record itself
    std::optional<QString> left; // absent: the side lacks the member
    std::optional<QString> right;
    int lines = 1; // text lines of the taller value
};

struct DiffBox {
    DiffStatus status = DiffStatus::Changed;
    uint32_t record = 0; // position in Comparison::records
    QString key; // the key in the value form
    std::vector<DiffLine> lines; // changed records only
};

// What the view shows of a comparison.
struct DiffPresentation {
    std::vector<DiffBox> boxes; // the differences in result order, at most kDiffMaxBoxes
    uint64_t hidden = 0; // differences beyond the boxes
    uint64_t changed = 0;
    uint64_t added = 0;
    uint64_t removed = 0;
    uint64_t unchanged = 0;
    uint64_t withoutKey = 0; // records without a key, both sides together
    QStringList duplicates; // the first duplicate key values as text; boxes are empty then
};

DiffPresentation presentComparison(const core::Comparison& comparison, size_t maxBoxes = kDiffMaxBoxes);

// Takes one field change over into `record`, in place: the member names of `segments` but
// the last are walked from the record, a missing name or one whose value is not an object
// or array (null included) getting a new empty object; then the last name is removed when
// `right` is absent, else set to a copy of `right`. False when nothing could be written
// (an empty path, a record that is no container, a name that an array cannot take).
bool applyFieldChange(
    core::Value& record, const std::vector<std::string>& segments, const std::optional<core::Value>& right);

// The canonical path of a record array from its member names (array positions included
// as names, so they read `["0"]`).
std::string recordArrayPath(const std::vector<std::string>& names);

} // namespace voxtrel::workspace
