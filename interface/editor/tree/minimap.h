#pragma once

#include <QImage>
#include <QWidget>

namespace voxtrel::editor {

class TreeView;
class RowModel;

// A 100 px overview right of the tree: sampled rows as coloured bars in a cached picture
// (redrawn only after a full render), and a frame for the visible part. Pressing or
// dragging jumps there; the wheel scrolls three times as fast as over the list.
class Minimap : public QWidget {
    Q_OBJECT
public:
    Minimap(TreeView* view, RowModel* model);
    void setModel(RowModel* model);

    void markDirty() { m_dirty = true; }
    // The frame of the visible part, in widget coordinates.
    QRectF viewportFrame() const;
    void jumpTo(double y);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void redraw();

    TreeView* m_view;
    RowModel* m_model;
    QImage m_picture;
    bool m_dirty = true;
    bool m_pressed = false;
};

} // namespace voxtrel::editor
