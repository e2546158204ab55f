#pragma once

// JSON Schema validation of documents: the dialects 2020-12, 2019-09, draft-07, draft-06 and
// draft-04, every keyword of each.
//
// A schema is compiled once into a compact program: keyword operations with their numbers
// already read, member names hashed, regular expressions compiled, every `$ref` resolved
// (inside the schema, to other files through a loader or a catalog of local folders, or to
// the built-in meta-schemas) and checked for cycles that would never advance into the
// instance. `$dynamicRef` and `$recursiveRef` keep their static target and pick the
// dynamic one while validating. The compiled schema is immutable and may validate any
// number of documents, also on several threads at once.
//
// Neither compiling nor validating recurses over the depth of the schema or of the document:
// both work on explicit stacks, so a 100,000-deep document or schema is fine. Validating a
// valid document allocates nothing per node; paths are only written out for reported errors.
//
// `format` is an annotation unless SchemaOptions::assertFormats is set; `contentEncoding`
// and `contentMediaType` are annotations. `pattern`, `patternProperties` and the `regex`
// format need the installed RegexServices (regexservices.h).

#include "interface/core/result.h"
#include "interface/core/value.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voxtrel::core {

class RegexServices;

/// One way the document fails the schema.
struct SchemaViolation {
    /// JSON Pointer of the failing value in the document ("" is the root).
    std::string instancePath;
    /// JSON Pointer of the failing keyword in the schema ("/properties/a/type"); for a
    /// keyword in another schema document, that document's URI, "#" and the pointer.
    std::string schemaPath;
    /// The keyword ("type", "required", ...).
    std::string keyword;
    std::string messageDe;
    std::string messageEn;
};

/// Why a schema cannot be used: a value of the wrong kind where a schema or a keyword's
/// operand belongs, an invalid regular expression, an unresolvable or cyclic `$ref`, a
/// referenced file that cannot be read.
struct SchemaProblem {
    /// JSON Pointer in the schema of the offending keyword or subschema (as in SchemaViolation).
    std::string schemaPath;
    std::string messageDe;
    std::string messageEn;
};

/// Fetches the schema document an absolute URI (without fragment) names.
using SchemaLoader = std::function<Result<Value>(const std::string& uri)>;

/// The default loader: `file:` URIs and plain paths, read and parsed as the editor loads
/// files. Anything else (http:, urn:, ...) fails, naming the URI.
Result<Value> loadSchemaDocument(const std::string& uri);

/// The URI of a file path ("file:///abs/path", percent-encoded), made absolute against the
/// working directory.
std::string fileUri(const std::string& path);

enum class SchemaDialect : uint8_t {
    Draft04,
    Draft06,
    Draft07,
    Draft2019_09,
    Draft2020_12,
};

/// "2020-12", "2019-09", "draft-07", "draft-06", "draft-04".
std::string_view dialectName(SchemaDialect dialect);
std::optional<SchemaDialect> dialectByName(std::string_view name);
/// The dialect a `$schema` URI names (with or without "#", http or https), if it is one of
/// the five.
std::optional<SchemaDialect> dialectOfUri(std::string_view uri);
/// The meta-schema URI of a dialect, as `$schema` names it.
std::string_view dialectUri(SchemaDialect dialect);

/// A URI prefix read from a local folder: "http://localhost:1234/a.json" with the prefix
/// "http://localhost:1234/" and folder "/x" is the file "/x/a.json".
struct UriMapping {
    std::string prefix;
    std::string folder;
};

struct SchemaOptions {
    /// Where the schema came from; relative references resolve against it (and against any
    /// `$id` inside). Empty: only references within the schema and absolute URIs work.
    std::string baseUri;
    /// Fetches referenced documents; empty uses loadSchemaDocument. Asked only for URIs that
    /// are neither built in nor under a prefix of `catalog`.
    SchemaLoader loader;
    /// URI prefixes served from local folders (the first matching prefix wins). Nothing is
    /// ever fetched from the network.
    std::vector<UriMapping> catalog;
    /// Regular expressions; nullptr uses the installed regexServices().
    const RegexServices* regex = nullptr;
    /// `format` asserts the common formats (date-time, date, time, email, hostname, ipv4,
    /// ipv6, uri, uri-reference, json-pointer, relative-json-pointer, regex, uuid) instead of
    /// being an annotation. Unknown formats always pass.
    bool assertFormats = false;
    /// Keyword rules for a schema without `$schema`. A `$schema` naming one of the five
    /// dialects picks it and has the schema checked against its meta-schema; a `$schema`
    /// naming another meta-schema that the catalog or the loader finds (one written in
    /// 2019-09 or 2020-12) picks that meta-schema's dialect and the vocabularies its
    /// `$vocabulary` lists; anything else is refused.
    SchemaDialect dialect = SchemaDialect::Draft07;
};

struct ValidateOptions {
    /// Validation stops after this many errors (result `truncated`). 0 means 1.
    size_t maxErrors = 1000;
    /// Called about every progressStep values visited with the count visited so far and the
    /// document's value count (its subtree size; 0 when the document carries none). A value
    /// that several subschemas look at counts each time, so `done` is capped at `total`.
    /// Returning false cancels. Called on the validating thread.
    std::function<bool(uint64_t done, uint64_t total)> progress;
    /// Checked as often as progress is called; set from any thread to cancel.
    const std::atomic<bool>* cancel = nullptr;
    uint64_t progressStep = uint64_t(1) << 16;
};

enum class ValidationStatus : uint8_t {
    Valid,
    Invalid,
    /// Stopped by ValidateOptions::cancel or progress; `errors` holds what was found so far.
    Cancelled,
    /// Only from validateDocument: the schema could not be compiled (see schemaProblem).
    SchemaError,
};

struct ValidationResult {
    ValidationStatus status = ValidationStatus::Valid;
    /// In document order within each subschema; at most maxErrors.
    std::vector<SchemaViolation> errors;
    /// Stopped at maxErrors: there may be more.
    bool truncated = false;
    std::optional<SchemaProblem> schemaProblem;
    bool valid() const { return status == ValidationStatus::Valid; }
};

class SchemaValidator;

/// A compiled schema, or the problem that stopped its compilation.
struct SchemaCompilation {
    std::shared_ptr<const SchemaValidator> validator;
    SchemaProblem problem; // when validator is null
    /// The dialect the schema is read in and whether its `$schema` names it (as the
    /// validator's), also for a schema refused after its dialect was known.
    SchemaDialect dialect = SchemaDialect::Draft07;
    bool declared = false;
    explicit operator bool() const { return validator != nullptr; }
};

class SchemaValidator {
public:
    /// Compiles a schema (an object or a boolean). Reentrant.
    static SchemaCompilation compile(const Value& schema, const SchemaOptions& options = {});
    /// Loads the schema file (as the editor loads files) and compiles it with the file's URI
    /// as base unless options.baseUri is set. A file that cannot be read is a problem too.
    static SchemaCompilation compileFile(const std::string& path, const SchemaOptions& options = {});

    /// Validates a document. Thread-safe: one compiled schema may serve several threads.
    ValidationResult validate(const Value& instance, const ValidateOptions& options = {}) const;

    /// The dialect the schema was read in (its `$schema`, else SchemaOptions::dialect).
    SchemaDialect dialect() const;

    ~SchemaValidator();

    // The compiled form (program.h); only the compiler makes one.
    struct Program;
    explicit SchemaValidator(std::unique_ptr<Program> program);

private:
    std::unique_ptr<Program> m_program;
};

/// Compiles `schema` and validates `instance` with it: a schema problem comes back as
/// status SchemaError with `schemaProblem` set.
ValidationResult validateDocument(const Value& instance, const Value& schema, const SchemaOptions& schemaOptions = {},
    const ValidateOptions& options = {});

/// The draft-07 meta-schema ("http://json-schema.org/draft-07/schema#") as JSON text.
std::string_view draft07MetaSchema();
/// A built-in document by its URI (without "#"): the meta-schemas of the five dialects and
/// the vocabulary meta-schemas of 2019-09 and 2020-12. Empty for any other URI.
std::string_view builtInSchema(std::string_view uri);

} // namespace voxtrel::core
