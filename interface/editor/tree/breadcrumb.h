#pragma once

#include <QWidget>

#include <string>

class QHBoxLayout;

namespace voxtrel::editor {

// The bar above the tree: "root" and one item per segment of the selected row's path.
class Breadcrumb : public QWidget {
    Q_OBJECT
public:
    explicit Breadcrumb(QWidget* parent = nullptr);

    // Shows the items of `path` ("root" alone for an empty path).
    void setPath(const std::string& path);
    QStringList labels() const;

Q_SIGNALS:
    void itemClicked(const std::string& path);

private:
    QHBoxLayout* m_layout;
};

} // namespace voxtrel::editor
