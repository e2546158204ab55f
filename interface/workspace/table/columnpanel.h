#pragma once

// The table's column panel ("columnPanel"): per column its visibility, pinning, place and
// filter rule. It edits a copy of the column settings and rules and reports each change;
// the table view applies them.

#include "interface/core/filter/filters.h"
#include "interface/core/table/tablemodel.h"

#include <QScrollArea>
#include <QTimer>

#include <map>

class QVBoxLayout;

namespace voxtrel::workspace {

class ColumnPanel : public QScrollArea {
    Q_OBJECT
public:
    explicit ColumnPanel(QWidget* parent);

    // Rebuilds the rows from the settings.
    void render(const core::TableColumns& columns, const std::vector<core::FilterRule>& rules);

Q_SIGNALS:
    void visibilityChanged(const QString& column, bool shown);
    void pinChanged(const QString& column, bool pinned);
    void moved(const QString& column, int step); // -1 left, +1 right
    // The rule of a column; an empty operator removes it.
    void ruleChanged(const QString& column, const QString& op, const QString& value, bool typing);
    void resetRequested();

private:
    QWidget* m_content = nullptr;
};

} // namespace voxtrel::workspace
