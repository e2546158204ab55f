#pragma once

// The schema catalog's editor: a table of URI prefixes and the local folders they are read
// from ("http://localhost:1234/" → "/srv/schemas"), with rows to add and remove. References
// and meta-schemas under a prefix are read from its folder; nothing is fetched from the
// network.

#include "interface/core/schema/validator.h"

#include <QDialog>

#include <optional>
#include <vector>

class QTableWidget;

namespace voxtrel::tools {

class SchemaCatalogDialog : public QDialog {
    Q_OBJECT
public:
    SchemaCatalogDialog(const std::vector<core::UriMapping>& catalog, QWidget* parent = nullptr);

    // The rows with both a prefix and a folder, in order.
    std::vector<core::UriMapping> catalog() const;
    QTableWidget* table() const { return m_table; }
    void addRow(const QString& prefix = {}, const QString& folder = {});

    // Shows the dialog: the edited catalog, or nothing when it was cancelled.
    static std::optional<std::vector<core::UriMapping>> edit(
        const std::vector<core::UriMapping>& catalog, QWidget* parent);

private:
    QTableWidget* m_table;
};

} // namespace voxtrel::tools
