#pragma once

// Exports of one document session: CSV, JSON and JSON Lines of the whole document or of a
// node, the search results, texts that other parts of the window make (the masked export,
// a patch), and downloads. The text is made and written on the operation queue while the
// session is held unchanged; nothing is ever written onto an open document's file.

#include "interface/core/value.h"
#include "interface/editor/document/flowservices.h"
#include "interface/editor/io/model/saver.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace voxtrel::editor {

class DocumentSession;

class ExportFlow : public QObject {
    Q_OBJECT
public:
    ExportFlow(FlowServices services, QObject* parent = nullptr);

    // The whole document (`node` empty) or the node at `node`, in each format. A node that
    // is missing, or the root asked for as a node, is refused with a notice.
    void exportCSV(DocumentSession* session, const std::string& node);
    void exportJSON(DocumentSession* session, const std::string& node);
    void exportJSONL(DocumentSession* session, const std::string& node);
    // Every match with its line number, path and value as JSON.
    void exportSearchResults(DocumentSession* session);

    // A text export of `session`'s data: the save dialog proposes `proposed` beside the
    // document's file; `makeText` runs on the queue and is written through the export
    // writer. `finished(chosen, outcome)`: chosen is false when the dialog was cancelled.
    void exportText(DocumentSession* session, std::function<std::string()> makeText, const QString& proposed,
        const QString& filter, std::function<void(bool chosen, const SaveOutcome& outcome)> finished);
    // Writes a text made on the queue into the downloads folder under `name` ("name (1).json"
    // and so on when taken). `finished` gets the outcome and the path written.
    void downloadText(DocumentSession* session, std::function<std::string()> makeText, const QString& name,
        std::function<void(const SaveOutcome& outcome, const QString& path)> finished);

private:
    // The value an export writes and the name it proposes; nothing (with the reason as a
    // notice) when the node asked for is not there.
    std::optional<std::pair<core::Value, QString>> subject(
        DocumentSession* session, const std::string& node, const char* extension);
    void runExport(DocumentSession* session, std::function<std::string()> makeText, const QString& proposed,
        const QString& filter, const QString& done, const QString& errorPrefix);

    FlowServices m_s;
};

} // namespace voxtrel::editor
