#pragma once

// "📐 Schema-Validierung": the inferred structure of the document shown as a tree of types,
// worked out on the operation queue each time the dialog opens.

#include "interface/editor/ui/overlaypanel.h"

#include <atomic>
#include <memory>

class QTextBrowser;

namespace voxtrel::editor {
class AppView;
} // namespace voxtrel::editor

namespace voxtrel::tools {

class SchemaDialog : public editor::OverlayPanel {
    Q_OBJECT
public:
    explicit SchemaDialog(editor::AppView* view);

    void open();
    // The tree as plain text, as shown.
    QString text() const;

Q_SIGNALS:
    void shown();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    editor::AppView* m_view;
    QTextBrowser* m_content;
    std::shared_ptr<std::atomic<bool>> m_cancel;
};

} // namespace voxtrel::tools
