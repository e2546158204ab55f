#pragma once

// "🔍 Duplikate": objects that occur more than once as array elements, grouped, found on the
// operation queue; a click on a path closes the list and shows that node in the tree.

#include "interface/editor/ui/overlaypanel.h"

#include <atomic>
#include <memory>

class QListWidget;

namespace voxtrel::window {
class AppView;
} // namespace voxtrel::window

namespace voxtrel::tools {

class DupesDialog : public editor::OverlayPanel {
    Q_OBJECT
public:
    explicit DupesDialog(window::AppView* view);

    void open();
    QListWidget* list() const { return m_list; }

Q_SIGNALS:
    void shown(int groups);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    window::AppView* m_view;
    QListWidget* m_list;
    std::shared_ptr<std::atomic<bool>> m_cancel;
};

} // namespace voxtrel::tools
