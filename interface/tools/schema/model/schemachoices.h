#pragma once

// Which schema checks which document: the schema file chosen for a document file, kept in
// the preference store under "voxtrel-schema-files" (a JSON list of {"file", "schema"},
// the most recent first, at most kMaxSchemaChoices), and the local file a document's own
// "$schema" member names. Also what the schemas are read with: the dialect picked for a
// schema file without "$schema" ("voxtrel-schema-dialects", a list of {"schema",
// "dialect"} kept the same way) and the catalog of URI prefixes served from local folders
// ("voxtrel-schema-catalog", a list of {"prefix", "folder"}).

#include "interface/core/schema/validator.h"
#include "interface/core/value.h"

#include <QString>

#include <optional>
#include <vector>

namespace voxtrel::editor {
class Preferences;
} // namespace voxtrel::editor

namespace voxtrel::tools {

inline constexpr const char* kSchemaChoicesKey = "voxtrel-schema-files";
inline constexpr const char* kSchemaDialectsKey = "voxtrel-schema-dialects";
inline constexpr const char* kSchemaCatalogKey = "voxtrel-schema-catalog";
inline constexpr int kMaxSchemaChoices = 100;

class SchemaChoices {
public:
    explicit SchemaChoices(editor::Preferences* store);

    // The schema file chosen for a document file. Anything unreadable in the store reads
    // as no choice.
    std::optional<QString> schemaFor(const QString& documentPath) const;
    // Remembers a choice (the newest first; the oldest beyond the limit are dropped).
    void remember(const QString& documentPath, const QString& schemaPath);

    // The dialect picked for a schema file (used when it has no "$schema").
    std::optional<core::SchemaDialect> dialectFor(const QString& schemaPath) const;
    void rememberDialect(const QString& schemaPath, core::SchemaDialect dialect);

    // The catalog, in the order its prefixes are tried. Entries without a prefix or a
    // folder are left out.
    std::vector<core::UriMapping> catalog() const;
    void setCatalog(const std::vector<core::UriMapping>& catalog);

private:
    editor::Preferences* m_store;
};

// The schema file that the root object's "$schema" member names, when it names a local
// file that exists: a file: URI, an absolute path, or a path relative to the document's
// folder (a fragment is ignored). Nothing for other URIs (the meta-schemas' http: ones
// among them), other roots, or a document without a file and a relative path.
std::optional<QString> schemaNamedByDocument(const core::Value& root, const QString& documentPath);

} // namespace voxtrel::tools
