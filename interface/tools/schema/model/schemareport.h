#pragma once

// What a schema check of one document found, in the editor's terms: each error with the
// path of its node ("root.a[3]"), and the paths the tree marks. Made on the operation
// queue's worker from the validator's result and the very document it checked.

#include "interface/core/schema/validator.h"
#include "interface/core/value.h"
#include "interface/editor/search/model/search.h"

#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace voxtrel::tools {

// The validator stops after this many errors.
inline constexpr size_t kMaxSchemaErrors = 1000;

struct SchemaErrorRow {
    std::string path; // the editor's path of the failing node
    std::string keyword;
    std::string messageDe;
    std::string messageEn;
};

struct SchemaReport {
    enum class Status { Valid, Invalid, Cancelled, Problem };
    Status status = Status::Valid;
    std::vector<SchemaErrorRow> rows; // in the validator's order
    bool truncated = false; // stopped at kMaxSchemaErrors
    // Status Problem: why the schema cannot be used (bad schema, missing file, $ref cycle).
    std::string problemDe;
    std::string problemEn;
    // The rows' paths, and the paths of the containers above them.
    std::shared_ptr<const editor::MatchPathSet> errorPaths;
    std::shared_ptr<const editor::MatchPathSet> holderPaths;
};

// The report of a validation of `document`. O(errors x depth); thread-safe (reads only).
SchemaReport makeSchemaReport(const core::Value& document, const core::ValidationResult& result);
// The report of a schema that cannot be used.
SchemaReport problemReport(const core::SchemaProblem& problem);

// The panel's summary line: "Gültig", "3 Fehler" (with a note when the list stopped at the
// limit), "Prüfung abgebrochen", or the schema problem; English for `english`.
QString summaryText(const SchemaReport& report, bool english);

} // namespace voxtrel::tools
