#pragma once

// The schema dialog's structure of a document: every object with its members' types,
// every array with the merged type of (its first 100) elements; members missing from some
// merged objects are optional, members whose types differ are "mixed". Nothing below 20
// levels is looked at. Shown only: never stored or validated against.

#include "interface/core/value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace voxtrel::core {

struct SchemaProperty;

struct SchemaNode {
    // "null", "string", "number", "boolean", "object", "array", "mixed", "any" or "..."
    std::string type;
    std::vector<SchemaProperty> properties; // object, in order
    std::optional<uint64_t> keyCount; // object inferred directly
    std::vector<SchemaNode> items; // array: its one items node
    std::optional<uint64_t> count; // non-empty array inferred directly
    std::vector<std::string> types; // mixed, in order of first occurrence
    std::optional<bool> required; // member of a merged object
};

struct SchemaProperty {
    std::string name;
    SchemaNode node;
};

inline constexpr int kSchemaDepth = 20;
inline constexpr uint32_t kSchemaSampledElements = 100;
inline constexpr size_t kSchemaListedMembers = 100;

SchemaNode inferSchema(const Value& value, int depth = 0);
SchemaNode mergeSchemas(const std::vector<const SchemaNode*>& list);

// One line of the rendered tree, in pieces that the dialog colours by role.
struct SchemaPiece {
    enum class Role { Plain, Type, Name, Required, Optional };
    std::string text;
    Role role = Role::Plain;
};
using SchemaLine = std::vector<SchemaPiece>;

// The tree as lines: "object {" with " (n keys)", member lines `"name" *: type` (" ?" when
// optional), at most 100 members then "... und n weitere Keys", "}"; "array [ (n items)]"
// with its items below; "a | b" for mixed. Each line starts with its indent.
std::vector<SchemaLine> renderSchemaTree(const SchemaNode& root);
// The lines as text, joined by line feeds.
std::string schemaText(const std::vector<SchemaLine>& lines);

} // namespace voxtrel::core
