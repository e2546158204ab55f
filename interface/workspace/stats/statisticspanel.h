#pragma once

// "📊 JSON Statistiken": the counts of the document shown, as four cards, a bar chart by
// type and the most frequent keys, over a dimmed overlay. German in both languages.

#include "interface/editor/ui/overlaypanel.h"
#include "interface/workspace/stats/model/statistics.h"

class QGridLayout;
class QLabel;

namespace voxtrel::workspace {

class StatisticsPanel : public editor::OverlayPanel {
    Q_OBJECT
public:
    explicit StatisticsPanel(QWidget* parent);

    // Fills the panel with `stats` of a document of `fileSize` bytes and shows it.
    void showStatistics(const Statistics& stats, uint64_t fileSize);

private:
    QWidget* m_content = nullptr;
};

} // namespace voxtrel::workspace
