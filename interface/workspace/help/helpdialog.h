#pragma once

// "Voxtrel/Editor Hilfe": a static German reference of the shortcuts and features over a
// dimmed overlay, the same in both interface languages. The close button, a click on the
// overlay and Escape hide it.

#include "interface/editor/ui/overlaypanel.h"

#include <QStringList>

class QScrollArea;

namespace voxtrel::workspace {

class HelpDialog : public editor::OverlayPanel {
    Q_OBJECT
public:
    explicit HelpDialog(QWidget* parent);

    // The section headings in display order, as shown (shortcut labels already converted
    // for the platform).
    QStringList sectionTitles() const { return m_titles; }

protected:
    // Every opening starts at the top of the reference.
    void aboutToShow() override;
    // The focus goes to the scrolled text, so that the keys scroll it and Escape reaches
    // the overlay.
    void showEvent(QShowEvent* event) override;

private:
    QScrollArea* m_scroll;
    QStringList m_titles;
};

} // namespace voxtrel::workspace
