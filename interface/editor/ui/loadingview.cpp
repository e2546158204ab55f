/*
 * Shows a load in two phases: showWaiting() names the file and starts a busy bar, then
 * setProgress() adds the current step and, when known, a percentage. Calling showWaiting() again
 * clears the detail and the bar for the next file. The view only displays what it is told; it
 * neither reads the file nor notices the end of the load.
 */
#include "interface/editor/ui/loadingview.h"

#include "interface/editor/ui/model/format.h"

#include <QBoxLayout>
#include <QLabel>
#include <QProgressBar>

namespace voxtrel::editor {

namespace {

    // Wide enough for a long path, narrow enough to read as one block in the middle.
    constexpr int kWidth = 420;

} // namespace

LoadingView::LoadingView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("loadingView"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    auto* column = new QVBoxLayout;
    column->setSpacing(8);

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("loadingTitle"));
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    titleFont.setPointSize(titleFont.pointSize() + 3);
    m_title->setFont(titleFont);
    m_title->setAlignment(Qt::AlignCenter);
    column->addWidget(m_title);

    m_location = new QLabel(this);
    m_location->setObjectName(QStringLiteral("loadingPath"));
    m_location->setAlignment(Qt::AlignCenter);
    column->addWidget(m_location);

    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("loadingProgress"));
    m_bar->setTextVisible(false);
    m_bar->setFixedWidth(kWidth);
    column->addWidget(m_bar, 0, Qt::AlignHCenter);

    m_detail = new QLabel(this);
    m_detail->setObjectName(QStringLiteral("loadingDetail"));
    m_detail->setAlignment(Qt::AlignCenter);
    column->addWidget(m_detail);

    layout->addLayout(column);
    layout->addStretch(1);
}

void LoadingView::showWaiting(const QString& path)
{
    m_path = path;
    m_title->setText(QStringLiteral("Lade %1…").arg(fileNameOf(path)));
    // A long path is cut in the middle: its start and the file's own folder stay readable.
    m_location->setText(m_location->fontMetrics().elidedText(path, Qt::ElideMiddle, kWidth + 200));
    // The tooltip keeps the full path, since the label is cut beyond 420 + 200 = 620 pixels.
    m_location->setToolTip(path);
    m_detail->clear();
    // A range of 0 to 0 makes QProgressBar show a busy indicator instead of a value.
    m_bar->setRange(0, 0);
}

void LoadingView::setProgress(const QString& text, int percent)
{
    m_detail->setText(text);
    // Any negative percentage counts as unknown and returns the bar to busy, while 0 is a real
    // value. QProgressBar ignores values outside its range, so a number above 100 does not move
    // it.
    if (percent >= 0) {
        m_bar->setRange(0, 100);
        m_bar->setValue(percent);
    } else {
        m_bar->setRange(0, 0);
    }
}

} // namespace voxtrel::editor
