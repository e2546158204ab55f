#pragma once

// The inferred structure of a document (schema.h) written as a draft-07 JSON Schema, so
// that it can be saved or used to check documents: "object" gives `properties` and the
// `required` names, "array" gives `items`, "mixed" a list of types, and "any" (an empty
// array's elements) or "..." (below the inference depth) the schema that accepts anything.
//
// The result describes what inference saw: arrays are sampled (their first 100 elements),
// so a document whose later elements differ does not validate against it.

#include "interface/core/schema/schema.h"
#include "interface/core/value.h"

namespace voxtrel::core {

/// The schema as a new document: the root carries
/// `"$schema": "http://json-schema.org/draft-07/schema#"`; members are in the inferred order.
/// O(nodes of the tree); recursion is bounded by the inference depth (kSchemaDepth).
/// Thread-safe (reads only its argument).
Value schemaFromInference(const SchemaNode& root);

} // namespace voxtrel::core
