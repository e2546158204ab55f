#pragma once

#include <QString>

class QMenuBar;
class QWidget;

namespace voxtrel::shell {

class Shell;

// Builds a complete menu bar for a language from the host's menu model. Custom items
// carry their id as objectName and report it through Shell::dispatchMenuId.
QMenuBar* buildMenuBar(const QString& lang, Shell* shell, QWidget* parent);

} // namespace voxtrel::shell
