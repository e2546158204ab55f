#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace voxtrel::editor {

// Fills the tree area while no document is loaded: the "{ }" sign, the product line, the
// drop hint, the open button and the key-cap hints. Highlighted while a file is dragged
// over the window.
class DropZone : public QWidget {
    Q_OBJECT
public:
    explicit DropZone(QWidget* parent = nullptr);

    void setDragActive(bool active);
    bool isDragActive() const { return m_dragActive; }
    void retranslate();

Q_SIGNALS:
    void openRequested();

private:
    bool m_dragActive = false;
    QLabel* m_text;
    QPushButton* m_open;
    QWidget* m_hint;
};

} // namespace voxtrel::editor
