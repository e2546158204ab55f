#include "interface/core/schema/toschema.h"

#include <string_view>

namespace voxtrel::core {

namespace {

    // The inference's type words that are JSON Schema types as they are.
    bool isSchemaType(std::string_view word)
    {
        for (std::string_view type : { "null", "boolean", "number", "string", "object", "array" })
            if (word == type)
                return true;
        return false;
    }

    // Inference never goes deeper than kSchemaDepth levels, so neither does this.
    Value convert(const SchemaNode& node)
    {
        Value schema = Value::object();
        if (node.type == "object") {
            schema.define("type", Value::string("object"));
            if (node.properties.empty())
                return schema;
            Value properties = Value::object();
            Value required = Value::array();
            for (const SchemaProperty& property : node.properties) {
                properties.define(property.name, convert(property.node));
                // Members of an object inferred directly are all present; merged objects
                // say which ones every element had.
                if (property.node.required.value_or(true))
                    required.push(Value::string(property.name));
            }
            schema.define("properties", std::move(properties));
            if (required.size() > 0)
                schema.define("required", std::move(required));
            return schema;
        }
        if (node.type == "array") {
            schema.define("type", Value::string("array"));
            if (!node.items.empty()) {
                Value items = convert(node.items.front());
                if (items.size() > 0)
                    schema.define("items", std::move(items));
            }
            return schema;
        }
        if (node.type == "mixed") {
            // Only the type words survive merging, so a list of types says all there is;
            // a word that stands for anything makes the whole node accept anything.
            Value types = Value::array();
            for (const std::string& word : node.types) {
                if (!isSchemaType(word))
                    return Value::object();
                types.push(Value::string(word));
            }
            schema.define("type", std::move(types));
            return schema;
        }
        if (isSchemaType(node.type))
            schema.define("type", Value::string(node.type));
        return schema; // "any", "...": no constraint
    }

} // namespace

Value schemaFromInference(const SchemaNode& root, SchemaDialect dialect)
{
    Value converted = convert(root);
    Value schema = Value::object();
    schema.define("$schema",
        Value::string(dialect == SchemaDialect::Draft2020_12 ? "https://json-schema.org/draft/2020-12/schema"
                                                             : "http://json-schema.org/draft-07/schema#"));
    for (const Member& member : converted.members())
        schema.define(member.key.str(), member.value);
    return schema;
}

} // namespace voxtrel::core
