#pragma once

// "Maskierter Export": a copy of the whole document in which chosen member names hold a
// replacement text at every level. The names are gathered and the masked text is made on
// the operation queue; the text of the last preview is the one exported.

#include "interface/editor/document/model/sessionbinding.h"
#include "interface/editor/ui/overlaypanel.h"

#include <QPointer>

#include <memory>
#include <set>
#include <string>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace voxtrel::window {
class AppView;
} // namespace voxtrel::window

namespace voxtrel::workspace {

class MaskDialog : public editor::OverlayPanel {
    Q_OBJECT
public:
    explicit MaskDialog(window::AppView* view);

    void open();

Q_SIGNALS:
    void namesReady();
    void previewReady();
    void exported(bool ok);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void choiceChanged();
    void filterList();
    void preview();
    void exportCopy();

    window::AppView* m_view;
    editor::SessionBinding m_source;
    QString m_fileName;
    std::set<std::string> m_chosen;
    std::shared_ptr<const std::string> m_masked;
    uint64_t m_generation = 0;
    uint64_t m_previewOperation = 0; // the queued preview, cancelled when the dialog closes

    QLineEdit* m_search;
    QListWidget* m_list;
    QLineEdit* m_replacement;
    QLabel* m_count;
    QPlainTextEdit* m_preview;
    QPushButton* m_previewButton;
    QPushButton* m_export;
};

} // namespace voxtrel::workspace
