#pragma once

// "📐 Schema-Validierung": the inferred structure of the document shown as a tree of types,
// worked out on the operation queue each time the dialog opens. The structure can be saved
// as a JSON Schema file in 2020-12 (the default) or draft-07, or used at once to check the
// document.

#include "interface/core/schema/schema.h"
#include "interface/editor/ui/overlaypanel.h"

#include <atomic>
#include <memory>
#include <vector>

class QComboBox;
class QPushButton;
class QTextBrowser;

namespace voxtrel::window {
class AppView;
} // namespace voxtrel::window

namespace voxtrel::tools {

class SchemaCheck;

class SchemaDialog : public editor::OverlayPanel {
    Q_OBJECT
public:
    SchemaDialog(window::AppView* view, SchemaCheck* check);

    void open();
    // The tree as plain text, as shown.
    QString text() const;
    // "Als JSON Schema speichern…": asks for a file (the editor's save dialog) and writes
    // the schema there, in the dialect chosen beside the button, on the operation queue.
    void saveAsJsonSchema();
    QComboBox* dialectBox() const { return m_dialect; }
    // "Zum Prüfen verwenden": closes the dialog and checks the document with the schema.
    void useAsSchema();

Q_SIGNALS:
    void shown();
    // A save ended: whether a file was written.
    void saved(bool ok);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    window::AppView* m_view;
    SchemaCheck* m_check;
    QTextBrowser* m_content;
    QComboBox* m_dialect;
    QPushButton* m_save;
    QPushButton* m_use;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    // The structure shown (null while it is worked out).
    std::shared_ptr<const core::SchemaNode> m_inferred;
    std::vector<core::SchemaLine> m_lines; // the shown schema, drawn again when the theme changes
};

} // namespace voxtrel::tools
