/*
 * Builds a modal dialog that shows a load failure in German or English and lets the user copy it
 * or pick the file again. The constructor creates the widgets and connects the buttons. The
 * read-only field is the single source of the details: both detailsText and the copy button read
 * from it. Choosing the file again is left to whoever listens to the signal.
 */
#include "interface/editor/io/loaderrordialog.h"

#include "interface/editor/ui/language.h"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>

namespace voxtrel::editor {

LoadErrorDialog::LoadErrorDialog(const QString& error, const QString& path, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("loadErrorDialog"));
    // The dialog deletes itself once closed, so it must be created with new, and callers must not
    // keep using a plain pointer to it after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    const QString heading = Language::pick(
        QStringLiteral("Datei konnte nicht geladen werden"), QStringLiteral("File could not be loaded"));
    setWindowTitle(heading);
    auto* layout = new QVBoxLayout(this);

    auto* title = new QLabel(heading, this);
    title->setObjectName(QStringLiteral("loadErrorTitle"));
    QFont f = title->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 3);
    title->setFont(f);
    layout->addWidget(title);

    m_details = new QPlainTextEdit(this);
    m_details->setObjectName(QStringLiteral("loadErrorDetails"));
    m_details->setReadOnly(true);
    m_details->setAccessibleName(Language::pick(QStringLiteral("Fehlerdetails"), QStringLiteral("Error details")));
    // The path comes first, then a blank line, then the error. With an empty path the field starts
    // with the error itself, without leading blank lines.
    m_details->setPlainText(path.isEmpty() ? error : path + QStringLiteral("\n\n") + error);
    m_details->setMinimumSize(520, 140);
    layout->addWidget(m_details);

    auto* hint = new QLabel(
        Language::pick(
            QStringLiteral(
                "Falls der Zugriff verweigert wurde: Die Datei über Öffnen erneut auswählen. Unter macOS: "
                "Systemeinstellungen → Datenschutz & Sicherheit → Dateien und Ordner → Voxtrel prüfen. Die "
                "Zugriffsabfrage steuert macOS; eine ausbleibende Abfrage bedeutet allein noch keinen Fehler."),
            QStringLiteral(
                "If access was denied: select the file again using Open. On macOS, check System Settings → "
                "Privacy & Security → Files & Folders → Voxtrel. The system controls access prompts; an absent "
                "prompt does not by itself indicate an error.")),
        this);
    hint->setObjectName(QStringLiteral("loadErrorHint"));
    hint->setWordWrap(true);
    layout->addWidget(hint);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_copy = new QPushButton(Language::pick(QStringLiteral("Details kopieren"), QStringLiteral("Copy details")), this);
    m_copy->setObjectName(QStringLiteral("btnLoadErrorCopy"));
    auto* again = new QPushButton(
        Language::pick(QStringLiteral("Datei erneut auswählen…"), QStringLiteral("Select file again…")), this);
    again->setObjectName(QStringLiteral("btnLoadErrorReselect"));
    auto* closeButton = new QPushButton(Language::pick(QStringLiteral("Schließen"), QStringLiteral("Close")), this);
    closeButton->setObjectName(QStringLiteral("btnLoadErrorClose"));
    // Enter closes the dialog unless another button has the focus.
    closeButton->setDefault(true);
    buttons->addWidget(m_copy);
    buttons->addWidget(again);
    buttons->addWidget(closeButton);
    layout->addLayout(buttons);

    connect(m_copy, &QPushButton::clicked, this, &LoadErrorDialog::copyDetails);
    // Closing comes first so that the modal dialog no longer blocks the window when the receiver
    // reacts. Delete-on-close only schedules the deletion, so the object still exists for the
    // signal; nothing after it may rely on the dialog.
    connect(again, &QPushButton::clicked, this, [this] {
        QDialog::close();
        Q_EMIT selectFileAgain();
    });
    connect(closeButton, &QPushButton::clicked, this, &QDialog::close);
}

QString LoadErrorDialog::detailsText() const { return m_details->toPlainText(); }

void LoadErrorDialog::copyDetails()
{
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->setText(m_details->toPlainText());
    // The clipboard is read back because setting it reports no failure. The button says the text
    // was copied only if the same text comes back.
    if (clipboard->text() == m_details->toPlainText()) {
        m_copy->setText(Language::pick(QStringLiteral("Kopiert"), QStringLiteral("Copied")));
    } else {
        // Selecting the whole text and giving the field the focus leaves the user just the
        // keyboard shortcut to press, since the shortcut goes to the focused widget.
        m_details->setFocus();
        m_details->selectAll();
        m_copy->setText(Language::pick(QStringLiteral("⌘C / Strg+C drücken"), QStringLiteral("Press ⌘C / Ctrl+C")));
    }
}

} // namespace voxtrel::editor
