#pragma once

// The JSONPath bar below the search bar: a query over the document shown, run on the
// operation queue; its results become the search matches, stepped through like any search,
// and their values can be exported as "jsonpath-result.json". Each document keeps its own
// query text.

#include <QWidget>

#include <atomic>
#include <memory>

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
    QLineEdit* input() const { return m_input; }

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

    window::AppView* m_view;
    QLineEdit* m_input;
    QPushButton* m_run;
    QPushButton* m_export;
    QLabel* m_count;
    std::shared_ptr<std::atomic<bool>> m_cancel;
};

} // namespace voxtrel::tools
