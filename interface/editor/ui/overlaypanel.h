#pragma once

// A panel over a dimmed overlay that covers its parent: a box in the middle with a bold
// title and a close button "✕". The close button, a click on the overlay and Escape hide
// it. The bookmarks, the match list, the statistics and the help use it.

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace voxtrel::editor {

class OverlayPanel : public QWidget {
    Q_OBJECT
public:
    struct Names {
        const char* overlay; // objectName of the overlay
        const char* box; // objectName of the box
        const char* close; // objectName of the close button
    };
    OverlayPanel(QWidget* parent, Names names, QSize boxSize);

    // Covers the parent and shows the box in its middle, at most the box size (or the
    // fraction of the parent set by setBoxFraction).
    void showPanel();
    void setTitle(const QString& title);
    QLabel* titleLabel() const { return m_title; }
    void setBoxFraction(double fraction) { m_fraction = fraction; }
    // Hiding a panel that holds the focus gives it back to the document's tree, so that
    // keys (Ctrl+Z, the arrows) act on the document, not on a field the focus chain found.
    void setVisible(bool visible) override;

protected:
    // What the box holds below its header.
    QVBoxLayout* body() const { return m_body; }
    QWidget* box() const { return m_box; }
    // Refills the panel just before it is shown.
    virtual void aboutToShow() { }

    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_box;
    QLabel* m_title;
    QVBoxLayout* m_body;
    QSize m_boxSize;
    double m_fraction = 0;
};

} // namespace voxtrel::editor
