#include "interface/editor/document/matchlistpanel.h"

#include "interface/editor/document/editor.h"

#include "interface/core/path.h"
#include "interface/core/writer.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

namespace voxtrel::editor {

MatchListPanel::MatchListPanel(Editor* editor, QWidget* parent)
    : QWidget(parent)
    , m_editor(editor)
{
    setObjectName(QStringLiteral("matchListOverlay"));
    hide();
    m_box = new QWidget(this);
    m_box->setObjectName(QStringLiteral("matchListPanel"));
    m_box->setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(m_box);
    auto* header = new QHBoxLayout;
    m_title = new QLabel(m_box);
    QFont f = m_title->font();
    f.setBold(true);
    m_title->setFont(f);
    header->addWidget(m_title, 1);
    auto* close = new QToolButton(m_box);
    close->setObjectName(QStringLiteral("btnMatchListClose"));
    close->setText(QStringLiteral("✕"));
    connect(close, &QToolButton::clicked, this, &QWidget::hide);
    header->addWidget(close);
    layout->addLayout(header);
    m_list = new QListWidget(m_box);
    m_list->setObjectName(QStringLiteral("matchList"));
    layout->addWidget(m_list, 1);
    connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        hide();
        m_editor->goToMatch(m_list->row(item));
    });
    connect(m_list, &QListWidget::itemClicked, m_list, &QListWidget::itemActivated);
    // A new document closes the list; new matches refill it while it is shown.
    connect(&m_editor->session(), &DocumentSession::changed, this, [this](DocumentSession::Changes what) {
        if (what & DocumentSession::Installed)
            hide();
        else if ((what & DocumentSession::Search) && isVisible()
            && m_editor->searchMatches().size() != size_t(m_list->count()))
            showPanel();
    });
}

void MatchListPanel::showPanel()
{
    const MatchList& matches = m_editor->searchMatches();
    if (matches.empty() || !m_editor->jsonData())
        return;
    setGeometry(parentWidget()->rect());
    const QSize box(qMin(720, width() - 40), qMin(520, height() - 40));
    m_box->setGeometry(QRect(QPoint((width() - box.width()) / 2, (height() - box.height()) / 2), box));
    m_title->setText(QStringLiteral("Suchergebnisse (%1 Treffer)").arg(matches.size()));
    m_list->clear();
    const core::Value root = *m_editor->jsonData();
    matches.forEach([&](size_t, std::string_view path, bool) {
        QString preview;
        if (auto v = core::getAtPath(root, path)) {
            if (v->isContainer() || v->isNull())
                preview = QString::fromStdString(core::toJson(*v)).left(100);
            else if (v->isString())
                preview = QString::fromUtf8(v->str().data(), static_cast<qsizetype>(v->str().size()));
            else
                preview = QString::fromStdString(core::toJson(*v));
        }
        m_list->addItem(
            QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())) + QStringLiteral("  —  ") + preview);
    });
    m_list->setCurrentRow(static_cast<int>(std::max<int64_t>(0, m_editor->currentMatchIndex())));
    show();
    raise();
    m_list->setFocus();
}

void MatchListPanel::mousePressEvent(QMouseEvent* event)
{
    if (!m_box->geometry().contains(event->position().toPoint()))
        hide();
}

void MatchListPanel::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        hide();
    else
        QWidget::keyPressEvent(event);
}

void MatchListPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 110));
}

} // namespace voxtrel::editor
