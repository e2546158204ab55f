#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace voxtrel::editor {

// A modal choice (`chooseDialog`): the title as heading, the text as body and one button
// per choice in the given order. Pressing a button yields its value; Escape or closing the
// dialog yields "cancel". The dialog is shown window-modal and answers asynchronously, so
// the window keeps painting while it waits.
class ChoiceDialog : public QDialog {
    Q_OBJECT
public:
    using Choice = std::pair<QString, QString>; // value, label

    ChoiceDialog(QWidget* parent, const QString& title, const QString& text, const std::vector<Choice>& choices);

    // Opens the dialog over `parent`; `answer` receives the chosen value once.
    static ChoiceDialog* ask(QWidget* parent, const QString& title, const QString& text,
        const std::vector<Choice>& choices, std::function<void(const QString&)> answer);

    // The unsaved-changes question about `names`: "Abbrechen", "Verwerfen" or "Speichern"
    // (in English when the interface is). `answer` receives "cancel" (also for Escape),
    // "discard" or "save".
    static ChoiceDialog* askUnsavedChanges(
        QWidget* parent, const QString& names, std::function<void(const QString&)> answer);

    // The question about unsaved edits of an earlier run found in the journal of the file
    // `name` ("Nicht gespeicherte Änderungen wiederherstellen?"): "cancel" (also Escape),
    // "discard" or "restore". When the file has changed since (`sourceChanged`), the edits
    // cannot be restored: the choice is "patch" (save them as a patch file beside it)
    // instead of "restore".
    static ChoiceDialog* askRecovery(QWidget* parent, const QString& name, size_t edits, bool sourceChanged,
        std::function<void(const QString&)> answer);

    QString choice() const { return m_choice; }

private:
    QString m_choice = QStringLiteral("cancel");
};

} // namespace voxtrel::editor
