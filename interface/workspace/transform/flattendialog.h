#pragma once

// "⇆ Flatten / Unflatten": one flatten or unflatten of the document or of the selected node,
// previewed on a bounded sample and run over the whole scope on the operation queue. The
// result replaces the scope as one undo step or opens in a new unsaved tab. Every change of
// the options, and closing, cancels the running work; only the newest build may finish.

#include "interface/core/value.h"
#include "interface/editor/ui/overlaypanel.h"
#include "interface/workspace/transform/transformsource.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace voxtrel::window {
class AppView;
} // namespace voxtrel::window

namespace voxtrel::workspace {

class FlattenDialog : public editor::OverlayPanel {
    Q_OBJECT
public:
    explicit FlattenDialog(window::AppView* view);

    // Opens over the document shown (only with a document and no operation running) and
    // works on that document until it closes.
    void open();
    bool isBusy() const { return m_busy; }

Q_SIGNALS:
    // A build ended (previewed, applied, opened in a new tab, or failed); not when it was
    // cancelled or overtaken by a newer one.
    void buildFinished();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    struct Built {
        core::Value result;
        std::string previewText;
        qint64 elapsedMs = 0;
    };
    void resetPreview();
    void cancelWork();
    void setBusy(bool busy);
    bool selectionAvailable() const;
    bool isFlatten() const;
    // Builds a preview or the full result of the scope; `done` gets it unless the build
    // failed (then the preview resets and the message shows for 5 s) or was overtaken.
    void build(bool full, std::function<void(Built)> done);
    void preview();
    void apply();
    void openInNewTab();

    window::AppView* m_view;
    TransformSource m_source;
    std::string m_selectedPath;
    uint64_t m_generation = 0;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    bool m_busy = false;

    QComboBox* m_operation;
    QComboBox* m_scope;
    QComboBox* m_separator;
    QComboBox* m_arrays;
    QLabel* m_summary;
    QPlainTextEdit* m_preview;
    QPushButton* m_cancelButton;
    QPushButton* m_previewButton;
    QPushButton* m_apply;
    QPushButton* m_newTab;
};

} // namespace voxtrel::workspace
