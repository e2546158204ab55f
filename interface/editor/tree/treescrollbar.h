#pragma once

#include <QWidget>

namespace voxtrel::editor {

class TreeView;

// The 12 px track along the right edge of the tree with a thumb at least 20 px high.
class TreeScrollBar : public QWidget {
    Q_OBJECT
public:
    explicit TreeScrollBar(TreeView* view);

    // Thumb geometry for the current offset; empty when everything fits.
    QRect thumbRect() const;
    bool isDragging() const { return m_dragging; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TreeView* m_view;
    bool m_dragging = false;
    double m_pressOffset = 0;
    int m_pressY = 0;
};

} // namespace voxtrel::editor
