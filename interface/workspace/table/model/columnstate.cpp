/*
 * Applies single edits to a table's column settings and reports what each one touched. An edit
 * that would alter nothing returns an empty change, which lets callers skip their work. The
 * panel's list is derived from the column order and the pinned set, so whichever step alters its
 * result rebuilds it before returning.
 */
#include "interface/workspace/table/model/columnstate.h"

#include "interface/core/utf.h"

#include <algorithm>

namespace voxtrel::workspace {

bool ColumnChange::touches(std::string_view column) const
{
    return everything || std::find(columns.begin(), columns.end(), column) != columns.end();
}

// The pointer leads into the rule list and holds until the rules are next changed.
const core::FilterRule* ColumnState::ruleOf(std::string_view column) const
{
    const auto it
        = std::find_if(m_rules.begin(), m_rules.end(), [&](const core::FilterRule& r) { return r.column == column; });
    return it == m_rules.end() ? nullptr : &*it;
}

bool ColumnState::has(std::string_view column) const
{
    return std::find(m_columns.all.begin(), m_columns.all.end(), column) != m_columns.all.end();
}

// Hidden columns stay in the panel's list, so neither direction needs the list rebuilt.
ColumnChange ColumnState::setShown(const std::string& column, bool shown)
{
    ColumnChange change;
    if (!has(column) || shown == this->shown(column))
        return change;
    // Named before the limit is checked: a refusal must carry the column too, so that its checkbox
    // is drawn back.
    change.columns = { column };
    if (shown && m_columns.visibleCount() >= core::kMaxTableColumns) {
        change.refused = true;
        return change;
    }
    if (shown)
        m_columns.hidden.erase(column);
    else
        m_columns.hidden.insert(column);
    return change;
}

ColumnChange ColumnState::setPinned(const std::string& column, bool pinned)
{
    ColumnChange change;
    if (!has(column) || pinned == this->pinned(column))
        return change;
    if (pinned)
        m_columns.pinned.insert(column);
    else
        m_columns.pinned.erase(column);
    relist();
    change.columns = { column };
    change.reordered = true;
    return change;
}

// Swaps the column with its neighbour in the full order, which includes hidden columns. With a, b,
// c, moving b by +1 goes from place 1 to 2, gives a, c, b and reports b and c.
ColumnChange ColumnState::move(const std::string& column, int step)
{
    ColumnChange change;
    auto& all = m_columns.all;
    const auto it = std::find(all.begin(), all.end(), column);
    if (it == all.end() || (step != -1 && step != 1))
        return change;
    const auto at = it - all.begin();
    const auto to = at + step;
    if (to < 0 || to >= static_cast<std::ptrdiff_t>(all.size()))
        return change;
    std::swap(all[static_cast<size_t>(at)], all[static_cast<size_t>(to)]);
    // After the swap the moved column is at the target place, so it is named first.
    change.columns = { all[static_cast<size_t>(to)], all[static_cast<size_t>(at)] };
    // A pinned and an unpinned column keep their places in the panel: the pinned ones are
    // listed before all others anyway.
    if (pinned(change.columns[0]) == pinned(change.columns[1])) {
        relist();
        change.reordered = true;
    }
    return change;
}

ColumnChange ColumnState::setRule(const std::string& column, const std::string& op, const std::string& value)
{
    ColumnChange change;
    if (!has(column))
        return change;
    const core::FilterRule* old = ruleOf(column);
    // Nothing to do when removing a rule that does not exist, or when setting one equal to the
    // present one.
    if (op.empty() ? !old : old && old->op == op && old->value == value)
        return change;
    // This ends the life of the old rule's pointer, which is not used below. Removing before
    // adding keeps one rule per column.
    std::erase_if(m_rules, [&](const core::FilterRule& r) { return r.column == column; });
    if (!op.empty())
        m_rules.push_back({ column, op, value });
    change.columns = { column };
    return change;
}

ColumnChange ColumnState::reset(std::vector<std::string> tableColumns)
{
    // UTF-16 order differs from the byte order of UTF-8 for characters beyond U+FFFF: their
    // surrogates sort before U+E000 to U+FFFF.
    std::sort(tableColumns.begin(), tableColumns.end(),
        [](const std::string& a, const std::string& b) { return core::compareUtf16(a, b) < 0; });
    return assign(core::TableColumns::initial(std::move(tableColumns)));
}

ColumnChange ColumnState::assign(core::TableColumns columns, std::vector<core::FilterRule> rules)
{
    m_columns = std::move(columns);
    m_rules = std::move(rules);
    relist();
    ColumnChange change;
    change.everything = true;
    change.reordered = true;
    return change;
}

// Two passes over the same order keep each group in sequence: a, b, c, d with c pinned becomes c,
// a, b, d.
void ColumnState::relist()
{
    m_listed.clear();
    m_listed.reserve(m_columns.all.size());
    for (const std::string& name : m_columns.all)
        if (pinned(name))
            m_listed.push_back(name);
    for (const std::string& name : m_columns.all)
        if (!pinned(name))
            m_listed.push_back(name);
}

} // namespace voxtrel::workspace
