/*
 * Turns the host's menu model into Qt menus, recursing through submenus. Custom items send their
 * id back to Shell::dispatchMenuId, while standard ones are made by the shell itself. A bar is
 * built whole for one language, so changing the language means building another.
 */
#include "app/menubuilder.h"

#include "app/shell.h"
#include "host/menumodel.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace voxtrel::shell {

namespace {

    QString qs(const std::string& s) { return QString::fromStdString(s); }

    QKeySequence keySequenceFor(const std::string& accelerator)
    {
        // "CmdOrCtrl" is Qt's Ctrl, which Qt maps to the Command key on macOS.
        QString text = qs(accelerator);
        // "CmdOrCtrl+S" becomes "Ctrl+S".
        text.replace(QStringLiteral("CmdOrCtrl"), QStringLiteral("Ctrl"));
        return QKeySequence(text, QKeySequence::PortableText);
    }

    void addEntries(QMenu* menu, const std::vector<host::MenuEntry>& entries, Shell* shell)
    {
        using Kind = host::MenuEntry::Kind;
        for (const auto& entry : entries) {
            switch (entry.kind) {
            case Kind::Separator:
                menu->addSeparator();
                break;
            case Kind::Submenu: {
                QMenu* sub = menu->addMenu(qs(entry.label));
                sub->setObjectName(qs(entry.id));
                addEntries(sub, entry.children, shell);
                break;
            }
            case Kind::Item: {
                QAction* action = menu->addAction(qs(entry.label));
                action->setObjectName(qs(entry.id));
                // Without this, Qt on macOS guesses a role from the item's text and may move it to
                // the application menu.
                action->setMenuRole(QAction::NoRole);
                if (!entry.accelerator.empty())
                    action->setShortcut(keySequenceFor(entry.accelerator));
                // Captured by value, since the click comes long after this loop has left the entry
                // behind.
                const QString id = qs(entry.id);
                QObject::connect(action, &QAction::triggered, shell, [shell, id] { shell->dispatchMenuId(id); });
                break;
            }
            case Kind::Standard:
                // A null action means there is nothing to add on this platform.
                if (QAction* action = shell->createStandardAction(entry.standard, qs(entry.label), menu))
                    menu->addAction(action);
                break;
            }
        }
    }

} // namespace

QMenuBar* buildMenuBar(const QString& lang, Shell* shell, QWidget* parent)
{
    auto* bar = new QMenuBar(parent);
    bar->setObjectName(QStringLiteral("menuBar"));
    for (const auto& top : host::buildMenuModel(lang.toStdString())) {
        QMenu* menu = bar->addMenu(qs(top.label));
        // A top menu without an id is named by its label, so its object name then changes with the
        // language.
        menu->setObjectName(top.id.empty() ? qs(top.label) : qs(top.id));
        addEntries(menu, top.children, shell);
    }
    return bar;
}

} // namespace voxtrel::shell
