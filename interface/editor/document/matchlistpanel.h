#pragma once

#include <QWidget>

class QListWidget;
class QLabel;

namespace voxtrel::editor {

class Editor;

// "Suchergebnisse (<n> Treffer)": every match with its path and a preview of its value
// over a dimmed overlay. Choosing one makes it the current match and reveals it.
class MatchListPanel : public QWidget {
    Q_OBJECT
public:
    MatchListPanel(Editor* editor, QWidget* parent);

    void showPanel();
    QListWidget* list() const { return m_list; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Editor* m_editor;
    QWidget* m_box;
    QLabel* m_title;
    QListWidget* m_list;
};

} // namespace voxtrel::editor
