#pragma once

// The schema check's panel below the tree: which schema checked the document and in which
// dialect, the summary ("Gültig", "3 Fehler", the schema's problem), the errors with path,
// keyword and message, and the buttons to check again, choose another schema, edit the
// catalog, cancel a running check and close. The dialect can be picked only for a schema
// without "$schema". It only shows what SchemaCheck hands it and reports the buttons, the
// picked dialect and the chosen rows.

#include "interface/core/schema/validator.h"

#include <QWidget>

#include <memory>
#include <string>

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;
class QToolButton;
class QTreeWidget;

namespace voxtrel::tools {

struct SchemaReport;

class SchemaErrorPanel : public QWidget {
    Q_OBJECT
public:
    explicit SchemaErrorPanel(QWidget* parent = nullptr);

    // The result to show; null shows none (a check not yet done). `outdated`: the document
    // changed since.
    void showReport(std::shared_ptr<const SchemaReport> report, bool outdated);
    void setSchemaName(const QString& name);
    // The dialect the schema is read in; `declared`: its own "$schema" names it.
    void setDialect(core::SchemaDialect dialect, bool declared);
    QComboBox* dialectBox() const { return m_dialect; }
    // While a check runs: its progress and the cancel button (shown once it has run for a
    // moment).
    void setRunning(bool running);
    bool isRunning() const { return m_running; }
    void setProgress(const QString& text);
    // Texts and messages in the interface language.
    void retranslate();

    QTreeWidget* list() const { return m_list; }
    QString summary() const;
    // The path of row i of the list.
    std::string rowPath(int i) const;

Q_SIGNALS:
    void pathChosen(const std::string& path);
    void recheckRequested();
    void chooseRequested();
    void catalogRequested();
    // The user picked a dialect (for a schema without "$schema").
    void dialectChosen(voxtrel::core::SchemaDialect dialect);
    void cancelRequested();
    void closeRequested();

private:
    void fill();
    void updateSummary();
    void updateDialectTip();

    QLabel* m_title;
    QLabel* m_schemaName;
    QComboBox* m_dialect;
    bool m_dialectDeclared = false;
    QLabel* m_summary;
    QLabel* m_progress;
    QLabel* m_problem;
    QPushButton* m_cancel;
    QPushButton* m_recheck;
    QPushButton* m_choose;
    QPushButton* m_catalog;
    QToolButton* m_close;
    QTreeWidget* m_list;
    QTimer* m_showRunning;
    std::shared_ptr<const SchemaReport> m_report;
    bool m_outdated = false;
    bool m_running = false;
};

} // namespace voxtrel::tools
