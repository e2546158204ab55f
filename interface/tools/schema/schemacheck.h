#pragma once

// Checking the document shown against a JSON Schema. The schema is the one the document
// was last checked with, else the file chosen for its file before (kept across restarts,
// see SchemaChoices), else the local file its "$schema" member names, else the user picks
// one. Compiling and validating run on the operation queue as background work, with
// progress and cancellation in the panel; the errors fill the panel below the tree and mark
// their rows. After an edit a document of less than 10 MB is checked again by itself
// (500 ms after the last edit, a running check giving way); a larger one shows its result
// as outdated until "Erneut prüfen". Each tab keeps its own result. A schema without
// "$schema" is read in the dialect last picked for its file in the panel (else draft-07);
// references go through the catalog of URI prefixes served from local folders.

#include "interface/core/schema/schema.h"
#include "interface/core/schema/validator.h"
#include "interface/editor/document/model/documentsession.h"
#include "interface/tools/schema/model/schemachoices.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QTimer;

namespace voxtrel::editor {
class Editor;
} // namespace voxtrel::editor

namespace voxtrel::window {
class AppView;
} // namespace voxtrel::window

namespace voxtrel::tools {

struct SchemaReport;
class SchemaErrorPanel;

class SchemaCheck : public QObject {
    Q_OBJECT
public:
    explicit SchemaCheck(window::AppView* view);

    // The command (menu, toolbar): checks the document shown, reading its schema anew.
    void validate();
    // Asks for a schema file, remembers it for the document's file and checks with it.
    void chooseSchema();
    // Checks with a schema inferred from a document (the schema dialog's), kept for this
    // document until another is chosen, but not remembered for its file.
    void useInferredSchema(std::shared_ptr<const core::SchemaNode> inferred);
    // Cancels the running check.
    void cancel();
    // Reads the schema shown in another dialect (remembered for its file) and checks again.
    void chooseDialect(core::SchemaDialect dialect);
    // Edits the catalog (the dialog, or the replacement below) and checks again with it.
    void editCatalog();

    // The file dialog that picks a schema: the chosen path, empty when cancelled.
    // Replaceable, so that tests and scripts choose without a modal dialog.
    void setOpenDialog(std::function<QString()> dialog) { m_openDialog = std::move(dialog); }
    // The catalog editor: the edited catalog, or nothing when cancelled. Replaceable too.
    using CatalogDialog
        = std::function<std::optional<std::vector<core::UriMapping>>(const std::vector<core::UriMapping>&)>;
    void setCatalogDialog(CatalogDialog dialog) { m_catalogDialog = std::move(dialog); }

    SchemaErrorPanel* panel() const { return m_panel; }
    bool isChecking() const { return m_operation != 0; }
    // The result shown, or null.
    std::shared_ptr<const SchemaReport> report() const;

    static constexpr int kRecheckDelayMs = 500;
    // Documents of this file size and more are not checked again by themselves...
    static constexpr uint64_t kAutoRecheckBytes = 10 * 1024 * 1024;
    // ...nor documents without a file of this many nodes and more.
    static constexpr uint64_t kAutoRecheckNodes = 250'000;
    // Other limits (tests use small ones).
    void setAutoRecheckLimits(uint64_t bytes, uint64_t nodes)
    {
        m_autoRecheckBytes = bytes;
        m_autoRecheckNodes = nodes;
    }

Q_SIGNALS:
    // A check ended and its result (or the schema's problem) is shown.
    void checked();

private:
    // Where a document's schema comes from.
    struct Source {
        QString path; // a schema file, or
        std::shared_ptr<const core::SchemaNode> inferred; // an inferred structure
        bool isSet() const { return !path.isEmpty() || inferred; }
    };
    struct State {
        uint64_t generation = 0; // the document checked (another load starts afresh)
        Source source;
        // Compiled once per explicit check; the checks after edits reuse it.
        std::shared_ptr<const core::SchemaValidator> validator;
        std::shared_ptr<const SchemaReport> report;
        uint64_t revision = 0; // the document's revision the report is of
        // The dialect the schema is read in, and whether its "$schema" names it.
        core::SchemaDialect dialect = core::SchemaDialect::Draft07;
        bool declared = false;
    };

    editor::DocumentSession* shown() const;
    State* stateOf(editor::DocumentSession* session);
    State& ensureState(editor::DocumentSession* session);
    void dropState(editor::DocumentSession* session);
    // Queues a check of `session` with its state's source; `compile` reads the schema anew.
    void run(editor::DocumentSession* session, bool compile);
    void documentChanged(editor::DocumentSession::Changes what);
    bool checksItselfAfterEdits(const editor::DocumentSession* session) const;
    // The panel and the tree marks for the document shown.
    void showShown();
    void closePanel();
    QString sourceName(const Source& source) const;
    void retranslate();

    window::AppView* m_view;
    SchemaErrorPanel* m_panel;
    SchemaChoices m_choices;
    QTimer* m_recheck;
    std::function<QString()> m_openDialog;
    CatalogDialog m_catalogDialog;
    std::unordered_map<const editor::DocumentSession*, State> m_states;
    uint64_t m_operation = 0;
    const editor::DocumentSession* m_checking = nullptr; // the session m_operation reads
    bool m_userCancelled = false;
    uint64_t m_autoRecheckBytes = kAutoRecheckBytes;
    uint64_t m_autoRecheckNodes = kAutoRecheckNodes;
};

} // namespace voxtrel::tools
