#pragma once

// "Raw JSON (Syntax-Highlighted)": the selected node, or the whole document, as indented
// text with its tokens coloured, cut at 500,000 characters. The text is written on the
// operation queue; the colouring runs per visible block.

#include "interface/editor/ui/overlaypanel.h"

#include <atomic>
#include <memory>

class QPlainTextEdit;

namespace voxtrel::window {
class AppView;
} // namespace voxtrel::window

namespace voxtrel::tools {

class RawView : public editor::OverlayPanel {
    Q_OBJECT
public:
    explicit RawView(window::AppView* view);

    void open();
    QPlainTextEdit* content() const { return m_content; }

    static constexpr int kTextLimit = 500000;

Q_SIGNALS:
    void shown();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    window::AppView* m_view;
    QPlainTextEdit* m_content;
    class Highlighter;
    Highlighter* m_highlighter;
    std::shared_ptr<std::atomic<bool>> m_cancel;
};

} // namespace voxtrel::tools
