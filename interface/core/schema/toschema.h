#pragma once

// The inferred structure of a document (schema.h) written as a draft-07 or 2020-12 JSON
// Schema, so that it can be saved or used to check documents: "object" gives `properties` and the
// `required` names, "array" gives `items`, "mixed" a list of types, and "any" (an empty
// array's elements) or "..." (below the inference depth) the schema that accepts anything.
//
// The result describes what inference saw: arrays are sampled (their first 100 elements),
// so a document whose later elements differ does not validate against it.

#include "interface/core/schema/schema.h"
#include "interface/core/schema/validator.h"
#include "interface/core/value.h"

namespace voxtrel::core {

/// The schema as a new document: the root's `$schema` names the dialect
/// ("http://json-schema.org/draft-07/schema#" or
/// "https://json-schema.org/draft/2020-12/schema"; both read the keywords used alike);
/// members are in the inferred order. O(nodes of the tree); recursion is bounded by the
/// inference depth (kSchemaDepth). Thread-safe (reads only its argument).
Value schemaFromInference(const SchemaNode& root, SchemaDialect dialect = SchemaDialect::Draft07);

} // namespace voxtrel::core
