#pragma once

// Which schema checks which document: the schema file chosen for a document file, kept in
// the preference store under "voxtrel-schema-files" (a JSON list of {"file", "schema"},
// the most recent first, at most kMaxSchemaChoices), and the local file a document's own
// "$schema" member names.

#include "interface/core/value.h"

#include <QString>

#include <optional>

namespace voxtrel::editor {
class Preferences;
} // namespace voxtrel::editor

namespace voxtrel::tools {

inline constexpr const char* kSchemaChoicesKey = "voxtrel-schema-files";
inline constexpr int kMaxSchemaChoices = 100;

class SchemaChoices {
public:
    explicit SchemaChoices(editor::Preferences* store);

    // The schema file chosen for a document file. Anything unreadable in the store reads
    // as no choice.
    std::optional<QString> schemaFor(const QString& documentPath) const;
    // Remembers a choice (the newest first; the oldest beyond the limit are dropped).
    void remember(const QString& documentPath, const QString& schemaPath);

private:
    editor::Preferences* m_store;
};

// The schema file that the root object's "$schema" member names, when it names a local
// file that exists: a file: URI, an absolute path, or a path relative to the document's
// folder (a fragment is ignored). Nothing for other URIs (the meta-schemas' http: ones
// among them), other roots, or a document without a file and a relative path.
std::optional<QString> schemaNamedByDocument(const core::Value& root, const QString& documentPath);

} // namespace voxtrel::tools
