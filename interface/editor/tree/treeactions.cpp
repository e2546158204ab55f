/*
 * Carries out the tree's node commands against a session: edits go through the session's change(),
 * while moves to a node alter the session's row model, announce that with viewChanged() and then
 * steer the shared tree view. The context menu collects these commands and binds each entry to the
 * session and path it was opened for. Menu entries and delayed steps run after the method that set
 * them up has returned, so they hold the session weakly and check it first. Value editing, key
 * renaming and the table are only requested by signal.
 */
#include "interface/editor/tree/treeactions.h"

#include "interface/editor/document/model/documentsession.h"
#include "interface/editor/tree/model/bookmarks.h"
#include "interface/editor/tree/treeview.h"
#include "interface/editor/ui/language.h"
#include "interface/editor/ui/notices.h"
#include "interface/editor/ui/texts.h"

#include "interface/core/path.h"
#include "interface/core/writer.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPointer>
#include <QTimer>

namespace voxtrel::editor {

// `bookmarks` may be null: adding and removing then do nothing, and the menu leaves its bookmark
// entry out. The pointer is kept but not owned.
TreeActions::TreeActions(FlowServices services, Bookmarks* bookmarks, QObject* parent)
    : QObject(parent)
    , m_s(services)
    , m_bookmarks(bookmarks)
{
}

void TreeActions::duplicateElement(DocumentSession* session, const std::string& path)
{
    session->change([path](EditDocument& doc) { return doc.duplicate(path); });
}

void TreeActions::copyValue(DocumentSession* session, const std::string& path)
{
    // The value is read from the document at the time of the call and written with a two-space
    // indent. A path that leads to no value leaves the clipboard as it was.
    if (auto value = session->document().getValueAtPath(path))
        QApplication::clipboard()->setText(QString::fromStdString(core::toJson(*value, "  ")));
}

void TreeActions::copyPath(const std::string& path)
{
    QApplication::clipboard()->setText(QString::fromStdString(path));
    m_s.notices->notify(Language::pick(QStringLiteral("Pfad kopiert: %1"), QStringLiteral("Path copied: %1"))
                            .arg(QString::fromStdString(path)));
}

void TreeActions::addBookmark(DocumentSession* session, const std::string& path)
{
    // The bookmark is stored under the path together with the session's file path. The notice
    // appears only when add() reports success.
    if (m_bookmarks && m_bookmarks->add(QString::fromStdString(path), session->file().path))
        m_s.notices->notify(QStringLiteral("Lesezeichen gesetzt: %1").arg(QString::fromStdString(path)));
}

void TreeActions::removeBookmark(DocumentSession* session, const std::string& path)
{
    if (m_bookmarks)
        m_bookmarks->remove(QString::fromStdString(path), session->file().path);
}

// Builds the menu from the value the document holds at the row's path now, not from the copy
// inside `row`. popup() returns at once and the entries fire later, so their handlers capture the
// path, row and helpers by value; a reference to a parameter or local would dangle by then.
void TreeActions::showContextMenu(DocumentSession* session, const Row& row, const QPoint& globalPos)
{
    TreeView* tree = m_s.tree;
    auto* menu = new QMenu(tree);
    menu->setObjectName(QStringLiteral("contextMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const std::string path = row.path;
    const bool isRoot = row.depth == 0;
    auto value = session->document().getValueAtPath(path);
    if (!value) {
        // WA_DeleteOnClose works only for a menu that gets closed. This one was never shown, so it
        // has to be deleted by hand.
        delete menu;
        return;
    }
    // Every entry acts on the document the menu was opened over, and only while it is there.
    QPointer<DocumentSession> held(session);
    // Shared by the entries that edit the document. Each handler copies this lambda and with it
    // the weak pointer, so an edit chosen after the session is gone does nothing.
    auto change = [held](std::function<bool(EditDocument&)> edit) {
        if (held)
            held->change(std::move(edit));
    };
    // The parent decides whether renaming is offered, since only an object's members have a key to
    // rename. The root has none, so it stays empty there.
    auto parent = isRoot ? std::optional<core::Value>() : session->document().getValueAtPath(core::parentPath(path));
    // Qt draws the text after a tab in the menu's shortcut column. The hint is display only: it
    // binds no key.
    auto add = [menu](const char* id, const QString& label, const QString& hint = {}) {
        QAction* action = menu->addAction(hint.isEmpty() ? label : label + QLatin1Char('\t') + hint);
        action->setObjectName(QString::fromLatin1(id));
        return action;
    };
    if (!value->isContainer()) {
        connect(add("ctxEditValue", t("ctxEditValue"), QStringLiteral("Doppelklick")), &QAction::triggered, this,
            [this, held, path, tree] {
                if (!held)
                    return;
                // Rows may have moved since the menu opened, so the index is looked up again from
                // the path. The edit is requested only for a row inside the tree's current window,
                // start included and end excluded; otherwise a notice is shown.
                const int64_t index = held->rows().indexOfPath(path);
                auto [start, end] = tree->windowRange();
                auto found = index >= 0 ? held->rows().row(index) : std::nullopt;
                if (!found || index < start || index >= end) {
                    m_s.notices->notify(QStringLiteral("Element nicht gefunden"));
                    return;
                }
                Q_EMIT editRequested(*found, false);
            });
    }
    if (parent && parent->isObject()) {
        // The timer lets the menu's own handler return before the rename request goes out. The row
        // is copied twice, into the handler and into the timer's lambda, because the caller's
        // reference may be gone by then.
        connect(add("ctxRenameKey", t("ctxRenameKey")), &QAction::triggered, this,
            [this, row] { QTimer::singleShot(10, this, [this, row] { Q_EMIT editRequested(row, true); }); });
    }
    if (!isRoot) {
        QMenu* types = menu->addMenu(t("ctxChangeType"));
        types->setObjectName(QStringLiteral("ctxChangeType"));
        using T = EditDocument::NewType;
        const std::pair<const char*, T> choices[] = { { "String", T::String }, { "Zahl", T::Number },
            { "Boolean (true)", T::True }, { "Boolean (false)", T::False }, { "Null", T::Null },
            { "Objekt", T::Object }, { "Array", T::Array } };
        for (const auto& [label, type] : choices) {
            // `type = type` makes a real variable out of the structured binding, which a plain
            // capture by name does not allow before C++20.
            connect(types->addAction(QString::fromUtf8(label)), &QAction::triggered, this, [change, path, type = type] {
                change([path, type](EditDocument& doc) { return doc.changeType(path, type); });
            });
        }
    }
    menu->addSeparator();
    if (value->isContainer()) {
        const bool array = value->isArray();
        connect(add(array ? "ctxAddElement" : "ctxAddProperty", array ? t("ctxAddElement") : t("ctxAddProperty")),
            &QAction::triggered, this, [held, change, path] {
                // The container is opened only after addChild() succeeded, so a failed add leaves
                // the expansion alone. `held` needs no check of its own here, because `change` has
                // made it before running the edit.
                change([held, path](EditDocument& doc) {
                    if (!doc.addChild(path))
                        return false;
                    held->rows().expandPathTo(path);
                    return true;
                });
            });
    }
    if (!isRoot) {
        connect(add("ctxDelete", t("ctxDelete"), QStringLiteral("⌫")), &QAction::triggered, this,
            [change, path] { change([path](EditDocument& doc) { return doc.remove(path); }); });
    }
    menu->addSeparator();
    connect(add("ctxCopyValue", t("ctxCopyValue"), platformShortcutLabel(QStringLiteral("⌘C"))), &QAction::triggered,
        this, [this, held, path] {
            if (held)
                copyValue(held, path);
        });
    connect(add("ctxCopyPath", t("ctxCopyPath")), &QAction::triggered, this, [this, path] { copyPath(path); });
    if (m_bookmarks) {
        // Read once when the menu is built, so the label and the action behind it always agree.
        const bool marked = m_bookmarks->contains(QString::fromStdString(path));
        connect(add("ctxBookmark",
                    marked ? QStringLiteral("🔖 Lesezeichen entfernen") : QStringLiteral("🔖 Lesezeichen setzen"),
                    platformShortcutLabel(QStringLiteral("⌘B"))),
            &QAction::triggered, this, [this, held, path, marked] {
                if (held)
                    marked ? removeBookmark(held, path) : addBookmark(held, path);
            });
    }
    if (!isRoot) {
        connect(add("ctxDuplicate", t("ctxDuplicate")), &QAction::triggered, this, [this, held, path] {
            if (held)
                duplicateElement(held, path);
        });
    }
    // Arrays of records open as a table: the array is selected first.
    if (value->isArray() && value->size() > 0 && (value->at(0).isContainer() || value->at(0).isNull())) {
        connect(
            add("ctxTableView", QStringLiteral("▦ Tabellenansicht")), &QAction::triggered, this, [this, held, path] {
                if (!held)
                    return;
                navigateToPath(held, path);
                Q_EMIT tableViewRequested(QString::fromStdString(path));
            });
    }
    // Top-left corner at the pointer, kept 10 px inside the window's right and bottom edges.
    QWidget* window = tree->window();
    // Menu and window are compared in global coordinates. With the right edge at 1000, a menu 200
    // wide and the pointer at 900, the menu would end at 1100, so it moves to 790.
    const QRect frame(window->mapToGlobal(QPoint(0, 0)), window->size());
    const QSize size = menu->sizeHint();
    QPoint pos = globalPos;
    if (pos.x() + size.width() > frame.right())
        pos.setX(frame.right() - 10 - size.width());
    if (pos.y() + size.height() > frame.bottom())
        pos.setY(frame.bottom() - 10 - size.height());
    menu->popup(pos);
}

void TreeActions::expandToPath(DocumentSession* session, const std::string& path)
{
    if (!session->hasDocument())
        return;
    session->rows().expandPathTo(path);
    session->viewChanged();
    // The existence test comes first, so a path that leads nowhere selects nothing. The index is
    // asked for after the expansion, which can shift rows.
    const int64_t index = core::getAtPath(*session->root(), path) ? session->rows().indexOfPath(path) : -1;
    if (index >= 0) {
        m_s.tree->selectRow(index);
        m_s.tree->scrollToIndex(index);
    }
}

void TreeActions::goToLine(DocumentSession* session, int64_t n)
{
    if (!session->hasDocument())
        return;
    RowModel& rows = session->rows();
    rows.goToLineMode();
    session->viewChanged();
    // Counted after the mode switch, because that changes which rows exist. The empty case must
    // leave here: std::clamp needs its lower bound not to exceed the upper one, and count - 1
    // would be -1.
    const int64_t count = rows.rowCount();
    if (count == 0)
        return;
    // With 120 rows, n = 500 gives row 119 and n = 0 gives row 0.
    const int64_t i = std::clamp<int64_t>(n - 1, 0, count - 1);
    m_s.tree->selectRow(i);
    QPointer<DocumentSession> held(session);
    QTimer::singleShot(50, this, [this, held, i, count] {
        if (!held)
            return;
        // If rows were 20 px high and the container 600 px, row 100 would give 2000 - 200 = 1800.
        // Rows near the top would come out negative and are held at 0.
        m_s.tree->setScrollTop(std::max(0.0, i * double(TreeView::kRowHeight) - m_s.tree->containerHeight() / 3.0));
        m_s.notices->notify(QStringLiteral("Zeile %1 von %2").arg(i + 1).arg(count));
    });
}

void TreeActions::navigateToPath(DocumentSession* session, const std::string& path)
{
    if (!session->hasDocument())
        return;
    if (!core::getAtPath(*session->root(), path)) {
        m_s.notices->notify(QStringLiteral("Lesezeichen-Pfad nicht gefunden: %1").arg(QString::fromStdString(path)));
        return;
    }
    TreeView* tree = m_s.tree;
    auto selectAndFlash = [tree, path](int64_t index) {
        tree->selectRow(index);
        tree->scrollToIndex(index);
        tree->flashPath(path);
    };
    RowModel& rows = session->rows();
    if (rows.expandAllMode()) {
        // Opening the hidden ancestors first gives the path a row of its own; without it
        // indexOfPath() could answer with the row of a visible ancestor.
        rows.reveal(path);
        session->viewChanged();
        selectAndFlash(rows.indexOfPath(path));
        return;
    }
    // Only the way down to the parent is opened, so a container at the path itself stays as open
    // or closed as it was.
    rows.expandPathTo(core::parentPath(path));
    session->viewChanged();
    QPointer<DocumentSession> held(session);
    QTimer::singleShot(50, this, [this, held, path, selectAndFlash] {
        if (!held)
            return;
        // Looked up when the timer fires, not before, since the rows may have changed in the
        // meantime.
        const int64_t index = held->rows().indexOfPath(path);
        if (index >= 0)
            selectAndFlash(index);
        else
            m_s.notices->notify(QStringLiteral("Pfad konnte nicht angezeigt werden"));
    });
}

} // namespace voxtrel::editor
