#pragma once

// The JSONPath bar below the search bar: a query over the document shown, run on the
// operation queue in one of two dialects (the standard of RFC 9535 or the built-in one);
// its results become the search matches, stepped through like any search, and their values
// can be exported as "jsonpath-result.json", their normalized paths as
// "jsonpath-paths.json". Each document keeps its own query text and dialect; the dialect
// last chosen is the one new documents start in. A query that fails in its dialect but
// reads in the other offers the switch.

#include "interface/core/jsonpath/jsonpath.h"

#include <QWidget>

#include <atomic>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace voxtrel::editor {
class Editor;
} // namespace voxtrel::editor

namespace voxtrel::window {
class AppView;
} // namespace voxtrel::window

namespace voxtrel::tools {

class JsonPathBar : public QWidget {
    Q_OBJECT
public:
    explicit JsonPathBar(window::AppView* view);

    // Hides the bar when shown; otherwise shows it with the focus in the query field.
    void toggle();
    // Runs the query (shows the bar first): the action a saved view with a query uses.
    void execute();
    void exportResults();
    // The normalized paths of the results, as a JSON array of strings.
    void exportPaths();
    QLineEdit* input() const { return m_input; }

    core::JsonPathDialect dialect() const;
    // Shows `dialect` in the switch and makes it the document's; with `remember` (the user's
    // choice) also the one new documents start in.
    void setDialect(core::JsonPathDialect dialect, bool remember = true);
    core::JsonPathDialect defaultDialect() const { return m_default; }

Q_SIGNALS:
    // A run ended: the number of results, or -1 after a failure.
    void ran(qint64 results);
    // An export ended: the path written, empty when nothing was written.
    void exported(const QString& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void cancelRun();
    void showDialect(core::JsonPathDialect dialect);
    // Offers the other dialect for `query` when it fits there and not here.
    void updateOffer(const QString& query);
    void exportWith(bool paths);

    window::AppView* m_view;
    QComboBox* m_dialect;
    QLineEdit* m_input;
    QPushButton* m_run;
    QPushButton* m_export;
    QPushButton* m_exportPaths;
    QPushButton* m_offer;
    core::JsonPathDialect m_default;
    QLabel* m_count;
    std::shared_ptr<std::atomic<bool>> m_cancel;
};

} // namespace voxtrel::tools
