#pragma once

#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace voxtrel::editor {

class Editor;

// "🔖 Lesezeichen": the active document's bookmarks over a dimmed overlay. Choosing a path
// closes the panel and navigates there; "✕" removes a bookmark. The overlay, the close
// button and Escape hide it.
class BookmarksPanel : public QWidget {
    Q_OBJECT
public:
    BookmarksPanel(Editor* editor, QWidget* parent);

    void showPanel();
    void renderList();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Editor* m_editor;
    QWidget* m_box;
    QVBoxLayout* m_list;
};

} // namespace voxtrel::editor
