#pragma once

// "Änderungen als JSON Patch exportieren": writes "patch.json" into the downloads folder,
// the RFC 6902 operations from the file as last loaded or saved to the document now. The
// file is read again on the operation queue; a file changed on disk since, or a document
// without a file, gives a message and no patch.

#include <QObject>

namespace voxtrel::window {
class AppView;
} // namespace voxtrel::window

namespace voxtrel::tools {

class PatchExport : public QObject {
    Q_OBJECT
public:
    explicit PatchExport(window::AppView* view);

    void exportPatch();

Q_SIGNALS:
    // The export ended: the path written (empty when nothing was written) and the number
    // of operations.
    void finished(const QString& path, qulonglong operations);

private:
    window::AppView* m_view;
};

} // namespace voxtrel::tools
