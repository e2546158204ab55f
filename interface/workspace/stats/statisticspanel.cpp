/*
 * Turns a finished set of document statistics into widgets inside an overlay. Each call to show
 * statistics throws away the previous scroll area and builds a new one, so no label has to be
 * updated in place. From top to bottom it lays out summary cards, type bars scaled against the
 * largest type count, and the key ranking if there is one, and then makes the panel visible.
 */
#include "interface/workspace/stats/statisticspanel.h"

#include "interface/editor/ui/model/format.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>

#include <algorithm>

namespace voxtrel::workspace {

namespace {

    // One line of the bar chart. The id ends up in object names, and the member pointer lets one
    // loop read a different counter of Statistics for each entry.
    struct Bar {
        const char* id;
        const char* label;
        const char* colour;
        uint64_t Statistics::*count;
    };
    // The order here is the order of the bars from top to bottom.
    constexpr Bar kBars[] = {
        { "objects", "Objekte", "#569cd6", &Statistics::objects },
        { "arrays", "Arrays", "#c586c0", &Statistics::arrays },
        { "strings", "Strings", "#ce9178", &Statistics::strings },
        { "numbers", "Zahlen", "#b5cea8", &Statistics::numbers },
        { "booleans", "Booleans", "#dcdcaa", &Statistics::booleans },
        { "nulls", "Null", "#6a9955", &Statistics::nulls },
    };

    // Builds a framed box with a large value above a small caption. The id names the value label,
    // not the box, so a single figure can be looked up by it; the boxes share one object name. The
    // parent owns the box, and the box owns its labels.
    QWidget* card(QWidget* parent, const char* id, const QString& value, const QString& caption)
    {
        auto* box = new QFrame(parent);
        box->setObjectName(QStringLiteral("statCard"));
        box->setAttribute(Qt::WA_StyledBackground);
        auto* layout = new QVBoxLayout(box);
        auto* number = new QLabel(value, box);
        number->setObjectName(QString::fromLatin1(id));
        QFont f = number->font();
        f.setPointSize(f.pointSize() + 6);
        f.setBold(true);
        number->setFont(f);
        number->setAlignment(Qt::AlignCenter);
        auto* text = new QLabel(caption, box);
        text->setObjectName(QStringLiteral("statCardLabel"));
        text->setAlignment(Qt::AlignCenter);
        layout->addWidget(number);
        layout->addWidget(text);
        return box;
    }

} // namespace

StatisticsPanel::StatisticsPanel(QWidget* parent)
    : OverlayPanel(parent, { "statsOverlay", "statsPanel", "btnStatsClose" }, QSize(640, 620))
{
    setTitle(QStringLiteral("📊 JSON Statistiken"));
}

void StatisticsPanel::showStatistics(const Statistics& stats, uint64_t fileSize)
{
    // Deleting the old scroll area takes its labels and bars with it and removes it from the
    // body's layout. On the first call the pointer is null and the delete does nothing. The member
    // is set again below before anything else reads it.
    delete m_content;
    auto* scroll = new QScrollArea(box());
    scroll->setObjectName(QStringLiteral("statsContent"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_content = scroll;
    auto* inner = new QWidget(scroll);
    auto* layout = new QVBoxLayout(inner);

    auto* cards = new QHBoxLayout;
    cards->addWidget(card(inner, "statTotal", editor::groupedNumber(stats.total()), QStringLiteral("Knoten gesamt")));
    cards->addWidget(card(inner, "statDepth", editor::groupedNumber(stats.maxDepth), QStringLiteral("Max. Tiefe")));
    cards->addWidget(card(inner, "statSize", editor::formatSize(fileSize), QStringLiteral("Dateigröße")));
    cards->addWidget(card(inner, "statKeys", editor::groupedNumber(stats.uniqueKeys), QStringLiteral("Unique Keys")));
    layout->addLayout(cards);

    // One bar per type, as long as its count is a share of the largest count.
    auto* bars = new QGridLayout;
    // The largest count has to be known before the first bar is drawn, hence a loop of its own.
    uint64_t largest = 0;
    for (const Bar& bar : kBars)
        largest = std::max(largest, stats.*bar.count);
    int row = 0;
    for (const Bar& bar : kBars) {
        const uint64_t count = stats.*bar.count;
        auto* label = new QLabel(QString::fromUtf8(bar.label), inner);
        auto* meter = new QProgressBar(inner);
        meter->setObjectName(QStringLiteral("statBar_") + QString::fromLatin1(bar.id));
        meter->setTextVisible(false);
        meter->setRange(0, 1000);
        // The bar works in thousandths of the largest count: 30 strings beside 120 numbers give 30
        // * 1000 / 120 = 250, a quarter of the width. The division rounds down, so 1 beside 5000
        // draws an empty bar although its number still reads 1. The test for zero avoids dividing
        // by zero when all counts are zero.
        meter->setValue(largest ? static_cast<int>(count * 1000 / largest) : 0);
        meter->setFixedHeight(14);
        meter->setStyleSheet(QStringLiteral("QProgressBar { border: none; background: rgba(128,128,128,0.15); }"
                                            "QProgressBar::chunk { background: %1; }")
                                 .arg(QString::fromLatin1(bar.colour)));
        auto* number = new QLabel(editor::groupedNumber(count), inner);
        number->setObjectName(QStringLiteral("statCount_") + QString::fromLatin1(bar.id));
        number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        bars->addWidget(label, row, 0);
        bars->addWidget(meter, row, 1);
        bars->addWidget(number, row, 2);
        ++row;
    }
    // The bars take the spare width; labels and numbers keep the width they need.
    bars->setColumnStretch(1, 1);
    layout->addLayout(bars);

    // Without member keys, as in an array of numbers, the heading is left out too.
    if (!stats.topKeys.empty()) {
        auto* heading = new QLabel(QStringLiteral("Häufigste Keys"), inner);
        heading->setObjectName(QStringLiteral("statKeysHeading"));
        QFont f = heading->font();
        f.setBold(true);
        heading->setFont(f);
        layout->addWidget(heading);
        auto* keys = new QGridLayout;
        int line = 0;
        for (const auto& [key, count] : stats.topKeys) {
            auto* name = new QLabel(QString::fromStdString(key), inner);
            name->setObjectName(QStringLiteral("statKey"));
            // Keys come from the document. With automatic format detection a key such as <b>x</b>
            // would be rendered as markup instead of shown as written.
            name->setTextFormat(Qt::PlainText);
            auto* number = new QLabel(editor::groupedNumber(count), inner);
            number->setObjectName(QStringLiteral("statKeyCount"));
            number->setAlignment(Qt::AlignRight);
            keys->addWidget(name, line, 0);
            keys->addWidget(number, line, 1);
            ++line;
        }
        keys->setColumnStretch(0, 1);
        layout->addLayout(keys);
    }
    // Takes up the height left over, so the content stays at the top when it is shorter than the
    // panel.
    layout->addStretch(1);
    scroll->setWidget(inner);
    body()->addWidget(scroll, 1);
    showPanel();
}

} // namespace voxtrel::workspace
