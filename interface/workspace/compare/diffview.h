#pragma once

// The comparison view: the active document against a second JSON file, record by record.
// It finds the first array of records in each, proposes a key field, compares the records
// by that key on the operation queue and lists every added, removed and changed record;
// single changes or whole records are taken over into the active document, each as one
// undoable edit. The second file is forgotten when another document is shown or loaded.

#include "interface/core/compare/compare.h"
#include "interface/core/filter/filters.h"
#include "interface/editor/document/model/sessionbinding.h"
#include "interface/editor/ui/overlaypanel.h"
#include "interface/workspace/compare/model/diffmodel.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace voxtrel::editor {
class DocumentSession;
} // namespace voxtrel::editor

namespace voxtrel::window {
class AppView;
} // namespace voxtrel::window

namespace voxtrel::workspace {

class DiffResultList;

class DiffView : public editor::OverlayPanel {
    Q_OBJECT
public:
    explicit DiffView(window::AppView* view);

    // Opens the view over the document shown (refused for a too-wide object).
    void open();

    // The file dialog of "Zweite Datei laden...": the chosen path, empty when cancelled.
    // Replaceable, so that tests and scripts choose without a modal dialog.
    void setOpenDialog(std::function<QString()> dialog) { m_openDialog = std::move(dialog); }

    bool hasSecondDocument() const { return m_second.has_value(); }
    DiffResultList* resultList() const { return m_list; }
    // The text of the results area when it shows a message instead of boxes.
    QString resultsMessage() const;
    // A comparison is waiting or running.
    bool isComparing() const { return m_compareOp != 0; }

Q_SIGNALS:
    // The second file was read (or failed to).
    void secondFileLoaded(bool ok);
    // Preparing ended: key list and texts are in place (a comparison may follow).
    void prepared();
    // A comparison's result is shown.
    void compared();
    // A comparison stopped early (the view closed, or a newer one replaced it).
    void comparisonCancelled();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    // The document the view compares: the one shown when it opened, while it is there.
    editor::DocumentSession* source() const { return m_bound.session(); }
    // What a comparison found, made on the worker thread.
    struct Outcome {
        std::optional<core::RecordArray> left;
        std::optional<core::RecordArray> right;
        core::Comparison comparison;
        std::shared_ptr<const DiffPresentation> presentation;
    };

    void loadSecondFile();
    void prepare();
    void runCompare();
    void showOutcome(std::shared_ptr<const Outcome> outcome);
    void takeOver(int box, int change);
    // What taking a record over did to the record array: the journal records that, not the
    // whole array.
    struct RecordChange {
        const char* kind = "add"; // "add" or "remove"
        uint32_t index = 0;
        core::Value record; // the record added or removed
    };
    // Takes an added or removed record over: `change` edits the record array (nothing when
    // it cannot), after the copy of the array for the undo entry was made on the worker
    // thread.
    void takeOverRecord(
        const std::string& arrayPath, std::function<std::optional<RecordChange>(core::Value& rows)> change);
    // Reports a take-over and compares again.
    void tookOver(bool applied);
    // Drops the second document and the result (another document is shown).
    void forget();
    // Stops the view's waiting or running operations; their results are dropped.
    void stopWork();
    void showMessage(const QString& text);
    void resetKeyList();
    std::string currentKey() const;
    QString preparedSummary() const;

    window::AppView* m_view;
    editor::SessionBinding m_bound;
    std::function<QString()> m_openDialog;

    std::optional<core::Value> m_second;
    QString m_secondName;
    bool m_prepared = false; // both documents hold a record array
    uint64_t m_leftCount = 0;
    uint64_t m_rightCount = 0;

    // The result shown, and the document state it was computed from.
    std::shared_ptr<const Outcome> m_shown;
    QString m_shownKey;
    QPointer<editor::DocumentSession> m_shownSession;
    uint64_t m_shownGeneration = 0;
    uint64_t m_shownRevision = 0;

    uint64_t m_loadOp = 0;
    uint64_t m_compareOp = 0;
    uint64_t m_applyOp = 0; // a record being taken over
    uint64_t m_serial = 0; // moves on whenever earlier work must not report back
    bool m_keepScroll = false;

    QPushButton* m_load;
    QComboBox* m_key;
    QLineEdit* m_ignore;
    QPushButton* m_run;
    QStackedWidget* m_results;
    QLabel* m_message;
    DiffResultList* m_list;
    QLabel* m_summary;
};

} // namespace voxtrel::workspace
