/*
 * Turns a finished comparison into texts and counts ready for display, and writes single
 * differences back into a JSON record. presentComparison walks the record results once and sends
 * the keys and values of its boxes through diffValueText, so one huge value cannot bloat a box.
 * The ignore list, the key options and the proposed key are worked out beforehand from the user's
 * text and the two record lists. The functions share no state, and applyFieldChange alone modifies
 * its argument.
 */
#include "interface/workspace/compare/model/diffmodel.h"

#include "interface/core/filter/filters.h"
#include "interface/core/path.h"
#include "interface/core/utf.h"
#include "interface/core/writer.h"

#include "common/utf8.h"

#include <algorithm>
#include <unordered_set>

namespace voxtrel::workspace {

namespace {

    // Goes through UTF-16 because QString::fromUtf8 would replace an unpaired surrogate, which
    // WTF-8 can carry.
    QString fromWtf8(std::string_view text) { return QString::fromStdU16String(core::toUtf16(text)); }

    // An absent side counts as one line, the same as an empty text; "a\nb" gives 2.
    int lineCount(const std::optional<QString>& text) { return text ? static_cast<int>(text->count(u'\n')) + 1 : 1; }

} // namespace

std::vector<std::string> diffIgnoreList(const QString& text)
{
    std::vector<std::string> out;
    const std::string utf8 = text.toStdString();
    std::string_view rest = utf8;
    while (true) {
        const size_t comma = rest.find(',');
        // For the last entry `comma` is npos and substr takes the whole rest. The text "a, ,b"
        // gives a and b.
        const std::string_view entry = trimSpaces(rest.substr(0, comma), SpaceSet::WithByteOrderMark);
        if (!entry.empty())
            out.emplace_back(entry);
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return out;
}

std::vector<std::string> diffKeyOptions(const core::Value& leftRows, const core::Value& rightRows)
{
    const std::vector<std::string> left = core::comparisonFields(leftRows);
    // The left fields serve for lookup alone; looping over the right ones is what fixes the order
    // of the result.
    const std::unordered_set<std::string> offered(left.begin(), left.end());
    std::vector<std::string> out;
    for (std::string& field : core::comparisonFields(rightRows))
        if (offered.contains(field))
            out.push_back(std::move(field));
    return out;
}

std::string proposeDiffKey(const std::vector<std::string>& offered, const std::string& previous)
{
    auto has = [&](std::string_view name) { return std::find(offered.begin(), offered.end(), name) != offered.end(); };
    if (!previous.empty() && has(previous))
        return previous;
    for (const char* name : { "id", "ID", "uuid", "hostname", "name" })
        if (has(name))
            return name;
    return {};
}

QString diffValueText(const core::Value& value)
{
    // A code unit takes at most three bytes (a surrogate pair four for two units): once this
    // much is written, the text is certainly longer than the cut.
    constexpr size_t kEnough = kDiffValueUnits * 3 + 4;
    std::string text;
    const bool complete = core::writeJson(
        value, "  ",
        [&](std::string_view piece) {
            text.append(piece);
            return text.size() < kEnough;
        },
        kEnough);
    // With a cut of 1200 units, writing stops from 3604 bytes on. At three bytes per unit that is
    // at least 1202 units, so a stopped text always needs the cut and the ellipsis.
    if (!complete || core::utf16Length(text) > kDiffValueUnits)
        return fromWtf8(core::prefixUtf16(text, kDiffValueUnits)) + QStringLiteral("…");
    return fromWtf8(text);
}

DiffPresentation presentComparison(const core::Comparison& comparison, size_t maxBoxes)
{
    DiffPresentation out;
    // Set before the early return below, so records without a key are reported even when
    // duplicates prevent a result.
    out.withoutKey = comparison.missingLeft.size() + comparison.missingRight.size();
    for (size_t i = 0; i < comparison.duplicates.size() && i < kDiffDuplicatesShown; ++i)
        out.duplicates << fromWtf8(core::valueText(comparison.duplicates[i]));
    // With duplicate keys the boxes and the four status counts stay empty and zero.
    if (!comparison.duplicates.empty())
        return out;
    for (uint32_t i = 0; i < comparison.records.size(); ++i) {
        const core::RecordResult& record = comparison.records[i];
        DiffStatus status;
        if (record.status == "added") {
            ++out.added;
            status = DiffStatus::Added;
        } else if (record.status == "removed") {
            ++out.removed;
            status = DiffStatus::Removed;
        } else if (record.status == "changed") {
            ++out.changed;
            status = DiffStatus::Changed;
        } else {
            ++out.unchanged;
            continue;
        }
        // Checked after the status was counted, so the totals include hidden records. Five
        // differences with maxBoxes 2 give two boxes and hidden 3.
        if (out.boxes.size() >= maxBoxes) {
            ++out.hidden;
            continue;
        }
        DiffBox box;
        box.status = status;
        // The index into comparison.records, not into the boxes; the two drift apart as soon as an
        // unchanged record is skipped.
        box.record = i;
        box.key = diffValueText(record.key);
        for (const core::RecordChange& change : record.changes) {
            DiffLine line;
            line.path = fromWtf8(change.path);
            // A member that is present but null gets the text of null; a missing one leaves the
            // optional empty.
            if (change.left)
                line.left = diffValueText(*change.left);
            if (change.right)
                line.right = diffValueText(*change.right);
            line.lines = std::max(lineCount(line.left), lineCount(line.right));
            box.lines.push_back(std::move(line));
        }
        out.boxes.push_back(std::move(box));
    }
    return out;
}

bool applyFieldChange(
    core::Value& record, const std::vector<std::string>& segments, const std::optional<core::Value>& right)
{
    if (segments.empty() || !record.isContainer())
        return false;
    // Handles share their container, so writing through `at` writes into the record.
    core::Value at = record;
    // Walks all names but the last: for a, b, c it steps into a and b, and c is written below.
    for (size_t i = 0; i + 1 < segments.size(); ++i) {
        const core::Value* child = at.find(segments[i]);
        if (!child || !child->isContainer()) {
            if (!at.define(segments[i], core::Value::object()))
                return false;
            child = at.find(segments[i]);
            if (!child)
                return false;
        }
        // `child` points into the container that `at` holds, so the handle is copied before `at`
        // lets go of that container.
        core::Value next = *child;
        at = std::move(next);
    }
    const std::string& last = segments.back();
    // Removal works on objects only; an array element is refused, as taking it out would shift the
    // positions behind it.
    if (!right)
        return at.isObject() && at.remove(last);
    // Containers are copied deeply because handles share them; otherwise a later edit in one
    // document would also change the other.
    return at.define(last, right->isContainer() ? core::deepCopy(*right) : *right);
}

std::string recordArrayPath(const std::vector<std::string>& names)
{
    std::string path = "root";
    for (const std::string& name : names)
        core::appendNameSegment(path, name);
    return path;
}

} // namespace voxtrel::workspace
