#include "interface/editor/ui/choicedialog.h"

#include "interface/editor/ui/language.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace voxtrel::editor {

ChoiceDialog::ChoiceDialog(
    QWidget* parent, const QString& title, const QString& text, const std::vector<Choice>& choices)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("chooseDialog"));
    setWindowTitle(title);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("chooseDialogTitle"));
    QFont font = heading->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.15);
    heading->setFont(font);
    layout->addWidget(heading);
    auto* body = new QLabel(text, this);
    body->setObjectName(QStringLiteral("chooseDialogText"));
    body->setWordWrap(true);
    body->setTextFormat(Qt::PlainText);
    layout->addWidget(body);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* last = nullptr;
    for (const auto& [value, label] : choices) {
        auto* button = new QPushButton(label, this);
        button->setObjectName(QStringLiteral("choice_") + value);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, value = value] {
            m_choice = value;
            accept();
        });
        buttons->addWidget(button);
        last = button;
    }
    // The last choice is the one Enter takes, as the buttons read from left to right.
    if (last)
        last->setDefault(true);
    layout->addLayout(buttons);
}

ChoiceDialog* ChoiceDialog::ask(QWidget* parent, const QString& title, const QString& text,
    const std::vector<Choice>& choices, std::function<void(const QString&)> answer)
{
    auto* dialog = new ChoiceDialog(parent, title, text, choices);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    connect(
        dialog, &QDialog::finished, dialog, [dialog, answer = std::move(answer)](int) { answer(dialog->choice()); });
    dialog->open();
    return dialog;
}

ChoiceDialog* ChoiceDialog::askUnsavedChanges(
    QWidget* parent, const QString& names, std::function<void(const QString&)> answer)
{
    return ask(parent, Language::pick(QStringLiteral("Ungespeicherte Änderungen"), QStringLiteral("Unsaved changes")),
        names,
        { { QStringLiteral("cancel"), Language::pick(QStringLiteral("Abbrechen"), QStringLiteral("Cancel")) },
            { QStringLiteral("discard"), Language::pick(QStringLiteral("Verwerfen"), QStringLiteral("Discard")) },
            { QStringLiteral("save"), Language::pick(QStringLiteral("Speichern"), QStringLiteral("Save")) } },
        std::move(answer));
}

ChoiceDialog* ChoiceDialog::askRecovery(
    QWidget* parent, const QString& name, size_t edits, bool sourceChanged, std::function<void(const QString&)> answer)
{
    const QString count = QString::number(edits);
    const QString text = sourceChanged
        ? Language::pick(QStringLiteral("„%1“ hat %2 nicht gespeicherte Änderungen aus einer früheren Sitzung, aber die "
                                        "Datei wurde seitdem geändert: Sie lassen sich nicht mehr sicher anwenden. "
                                        "Als Patch-Datei neben der Datei speichern?"),
            QStringLiteral("\"%1\" has %2 unsaved changes from an earlier session, but the file has changed since: "
                           "they can no longer be applied safely. Save them as a patch file beside it?"))
              .arg(name, count)
        : Language::pick(QStringLiteral("„%1“ hat %2 nicht gespeicherte Änderungen aus einer früheren Sitzung "
                                        "(Absturz oder Stromausfall)."),
            QStringLiteral("\"%1\" has %2 unsaved changes from an earlier session (a crash or power loss)."))
              .arg(name, count);
    std::vector<Choice> choices {
        { QStringLiteral("cancel"), Language::pick(QStringLiteral("Abbrechen"), QStringLiteral("Cancel")) },
        { QStringLiteral("discard"), Language::pick(QStringLiteral("Verwerfen"), QStringLiteral("Discard")) },
    };
    if (sourceChanged)
        choices.push_back(
            { QStringLiteral("patch"), Language::pick(QStringLiteral("Als Patch speichern"), QStringLiteral("Save as patch")) });
    else
        choices.push_back(
            { QStringLiteral("restore"), Language::pick(QStringLiteral("Wiederherstellen"), QStringLiteral("Restore")) });
    return ask(parent,
        Language::pick(QStringLiteral("Nicht gespeicherte Änderungen wiederherstellen?"),
            QStringLiteral("Restore unsaved changes?")),
        text, choices, std::move(answer));
}

} // namespace voxtrel::editor
