#include "interface/tools/schema/schemacatalogdialog.h"

#include "interface/editor/ui/language.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

namespace voxtrel::tools {

using editor::Language;

SchemaCatalogDialog::SchemaCatalogDialog(const std::vector<core::UriMapping>& catalog, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("schemaCatalogDialog"));
    setWindowTitle(Language::pick("Schema-Katalog", "Schema catalog"));
    resize(640, 320);
    auto* layout = new QVBoxLayout(this);
    auto* note = new QLabel(Language::pick("Verweise auf URIs mit diesen Präfixen werden aus den Ordnern gelesen. "
                                           "Aus dem Netz wird nichts geladen.",
                                "References to URIs with these prefixes are read from the folders. "
                                "Nothing is fetched from the network."),
        this);
    note->setWordWrap(true);
    layout->addWidget(note);
    m_table = new QTableWidget(0, 2, this);
    m_table->setObjectName(QStringLiteral("schemaCatalogTable"));
    m_table->setHorizontalHeaderLabels(
        { Language::pick("URI-Präfix", "URI prefix"), Language::pick("Ordner", "Folder") });
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setColumnWidth(0, 260);
    m_table->verticalHeader()->hide();
    layout->addWidget(m_table, 1);
    for (const core::UriMapping& m : catalog)
        addRow(QString::fromStdString(m.prefix), QFile::decodeName(m.folder.c_str()));

    auto* rowButtons = new QHBoxLayout;
    auto* add = new QPushButton(Language::pick("Hinzufügen", "Add"), this);
    add->setObjectName(QStringLiteral("btnCatalogAdd"));
    auto* folder = new QPushButton(Language::pick("Ordner wählen…", "Choose folder…"), this);
    folder->setObjectName(QStringLiteral("btnCatalogFolder"));
    auto* remove = new QPushButton(Language::pick("Entfernen", "Remove"), this);
    remove->setObjectName(QStringLiteral("btnCatalogRemove"));
    rowButtons->addWidget(add);
    rowButtons->addWidget(folder);
    rowButtons->addWidget(remove);
    rowButtons->addStretch(1);
    layout->addLayout(rowButtons);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);

    connect(add, &QPushButton::clicked, this, [this] {
        addRow();
        m_table->setCurrentCell(m_table->rowCount() - 1, 0);
        m_table->editItem(m_table->item(m_table->rowCount() - 1, 0));
    });
    connect(folder, &QPushButton::clicked, this, [this] {
        const int row = m_table->currentRow();
        if (row < 0)
            return;
        const QString chosen = QFileDialog::getExistingDirectory(
            this, Language::pick("Ordner wählen", "Choose folder"), m_table->item(row, 1)->text());
        if (!chosen.isEmpty())
            m_table->item(row, 1)->setText(chosen);
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        if (m_table->currentRow() >= 0)
            m_table->removeRow(m_table->currentRow());
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void SchemaCatalogDialog::addRow(const QString& prefix, const QString& folder)
{
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    m_table->setItem(row, 0, new QTableWidgetItem(prefix));
    m_table->setItem(row, 1, new QTableWidgetItem(folder));
}

std::vector<core::UriMapping> SchemaCatalogDialog::catalog() const
{
    std::vector<core::UriMapping> out;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const QString prefix = m_table->item(row, 0)->text().trimmed();
        const QString folder = m_table->item(row, 1)->text().trimmed();
        if (!prefix.isEmpty() && !folder.isEmpty())
            out.push_back({ prefix.toStdString(), QFile::encodeName(folder).toStdString() });
    }
    return out;
}

std::optional<std::vector<core::UriMapping>> SchemaCatalogDialog::edit(
    const std::vector<core::UriMapping>& catalog, QWidget* parent)
{
    SchemaCatalogDialog dialog(catalog, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.catalog();
}

} // namespace voxtrel::tools
