#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

namespace voxtrel::editor {

// The bar below the toolbar: the search field with its options (keys only, values only,
// regular expression), the match counter, stepping, and the replace bar. It only collects
// input and shows state; the editor runs the searches.
class SearchBar : public QWidget {
    Q_OBJECT
public:
    explicit SearchBar(QWidget* parent = nullptr);

    QLineEdit* searchInput() const { return m_search; }
    QLineEdit* replaceInput() const { return m_replace; }
    bool keysOnly() const { return m_keys; }
    bool valuesOnly() const { return m_values; }
    bool regex() const { return m_regex; }
    void resetOptions();
    void setInfo(const QString& text, bool haveMatches);
    bool isReplaceBarShown() const;
    void setReplaceBarShown(bool shown);
    void retranslate();

Q_SIGNALS:
    void searchRequested();
    void stepRequested(bool forward);
    void escapePressed();
    void replaceRequested(bool all);
    void matchListRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateOptionButtons();

    QToolButton* m_toggleReplace;
    QLineEdit* m_search;
    QToolButton* m_keysButton;
    QToolButton* m_valuesButton;
    QToolButton* m_regexButton;
    QLabel* m_info;
    QToolButton* m_prev;
    QToolButton* m_next;
    QToolButton* m_list;
    QWidget* m_replaceRow;
    QLineEdit* m_replace;
    QToolButton* m_replaceOne;
    QToolButton* m_replaceAll;
    bool m_keys = false;
    bool m_values = false;
    bool m_regex = false;
    bool m_haveMatches = false;
};

} // namespace voxtrel::editor
