#pragma once

// "⚡ Bulk-Operationen": changes one member name across the whole document shown in one
// step — renames it, deletes it, replaces its value where it equals a given value, or adds
// it where it is missing. The preview counts the members of that name. Both run on the
// operation queue: the apply edits a copy of the document there, and the copy replaces the
// document on the UI thread as one undo step, unless the document changed in the meantime.

#include "interface/editor/document/model/sessionbinding.h"
#include "interface/editor/ui/overlaypanel.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace voxtrel::editor {
class Editor;
} // namespace voxtrel::editor

namespace voxtrel::window {
class AppView;
} // namespace voxtrel::window

namespace voxtrel::tools {

class BulkDialog : public editor::OverlayPanel {
    Q_OBJECT
public:
    explicit BulkDialog(window::AppView* view);

    // Opens over the document shown; refused for a too wide one, nothing without one. The
    // operation and the inputs keep what they held the last time.
    void open();
    // Counts the members named by the key field, whatever the operation.
    void preview();
    // Runs the selected operation over the whole document.
    void apply();
    // A preview or an apply is queued or running.
    bool isRunning() const { return m_running; }

Q_SIGNALS:
    // The preview's count is shown (or the count was cancelled or failed).
    void previewFinished();
    // An apply ended; `changed`: the document was changed.
    void applyFinished(bool changed);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Shows the field sections and labels of the selected operation.
    void updateUI();
    void setRunning(bool running);

    window::AppView* m_view;
    editor::SessionBinding m_bound;
    bool m_running = false;
    QComboBox* m_op;
    QWidget* m_fieldFrom;
    QWidget* m_fieldTo;
    QWidget* m_fieldValue;
    QLabel* m_fromLabel;
    QLabel* m_toLabel;
    QLabel* m_valueLabel;
    QLineEdit* m_from;
    QLineEdit* m_to;
    QLineEdit* m_value;
    QPushButton* m_previewButton;
    QPushButton* m_applyButton;
    QLabel* m_preview;
};

} // namespace voxtrel::tools
