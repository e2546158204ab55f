#pragma once

#include <QHash>
#include <QWidget>

class QLabel;
class QToolButton;

namespace voxtrel::editor {

// The row of editor controls above the tree, ending in the status text. Every control is a
// QToolButton whose objectName is its id (btnOpen, btnSave, ...).
class Toolbar : public QWidget {
    Q_OBJECT
public:
    explicit Toolbar(QWidget* parent = nullptr);

    QToolButton* button(const QString& id) const { return m_buttons.value(id); }
    QStringList buttonIds() const { return m_order; }

    // After a load: every control that starts disabled is enabled, except undo and redo.
    void enableButtons();
    // Without a document: back to the initial states.
    void disableDocumentButtons();

    void setStatusText(const QString& text);
    QString statusText() const;

    // The controls that need a document (those that start disabled).
    static bool startsDisabled(const QString& id);

Q_SIGNALS:
    // A control was pressed: its id.
    void triggered(const QString& id);

private:
    QHash<QString, QToolButton*> m_buttons;
    QStringList m_order;
    QLabel* m_status;
};

} // namespace voxtrel::editor
