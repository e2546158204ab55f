#pragma once

// The comparison's record boxes ("diffList"): one box per added, removed or changed record,
// painted for the boxes in sight only, so that two thousand boxes cost no more widgets than
// one. The buttons of a box are painted too; a click on one is reported as (box, change),
// change -1 being the record button of an added or removed record.

#include "interface/workspace/compare/model/diffmodel.h"

#include <QAbstractScrollArea>

#include <memory>
#include <vector>

namespace voxtrel::workspace {

class DiffResultList : public QAbstractScrollArea {
    Q_OBJECT
public:
    // The texts around the values, in the interface language.
    struct Labels {
        QString keyField; // the key field's name for the headers
        QString rightOnly; // badge of an added record
        QString leftOnly; // badge of a removed record
        QString changes; // badge of a changed record, %1 the number of changes
        QString addRecord;
        QString removeRecord;
        QString apply;
        QString record; // the path of a change of the record itself
        QString missing; // an absent value
        QString more; // the last line, %1 the differences not shown
    };

    explicit DiffResultList(QWidget* parent);

    // Shows the boxes of `content`; `keepScroll` keeps the scroll position (the same list
    // again after a change was taken over), else it starts at the top.
    void setContent(std::shared_ptr<const DiffPresentation> content, Labels labels, bool keepScroll);
    void clear();
    const DiffPresentation* content() const { return m_content.get(); }

    int boxCount() const { return static_cast<int>(m_boxes.size()); }
    // In viewport coordinates; empty when there is no such box or button.
    QRect boxRect(int box) const;
    QRect buttonRect(int box, int change) const;
    // The line below the last box, empty when every difference has its box.
    QString moreText() const;
    void scrollToBox(int box);

Q_SIGNALS:
    void buttonClicked(int box, int change);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct BoxGeometry {
        int top = 0; // content coordinates
        int height = 0;
        std::vector<int> lineTops; // relative to the box
    };
    struct Hit {
        int box = -1;
        int change = -2; // -1: the record button; >= 0: a change's button
        bool onButton = false;
        QString tooltip;
    };
    void relayout();
    void updateScrollBar();
    int contentHeight() const;
    int lineHeight(const DiffLine& line) const;
    // Content rectangles of the parts of a box, from its geometry and the viewport width.
    QRect boxContentRect(int box) const;
    QRect recordButtonContentRect(int box) const;
    QRect changeButtonContentRect(int box, int change) const;
    struct Columns {
        int path, pathWidth, left, valueWidth, arrow, right;
    };
    Columns columns(const QRect& box) const;
    Hit hitAt(const QPoint& viewportPos) const;
    std::pair<int, int> boxesInSight() const;

    std::shared_ptr<const DiffPresentation> m_content;
    Labels m_labels;
    std::vector<BoxGeometry> m_boxes;
    int m_height = 0;
    QFont m_mono;
    std::pair<int, int> m_hovered { -1, -2 };
    std::pair<int, int> m_pressed { -1, -2 };
};

} // namespace voxtrel::workspace
