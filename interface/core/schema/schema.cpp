/*
 * Derives a tree of types from a document value and turns it into indented text. inferSchema walks
 * the value from the top; for an array it infers the sampled elements one by one and has
 * mergeSchemas fold them into a single items node, so merging runs from the innermost arrays
 * outwards. renderSchemaTree flattens the finished tree into lines of pieces tagged with roles,
 * and schemaText drops the roles and joins the text. The steps share no state, and each result
 * owns its nodes or strings.
 */
#include "interface/core/schema/schema.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace voxtrel::core {

namespace {

    using Role = SchemaPiece::Role;

    SchemaNode ofType(std::string type)
    {
        SchemaNode node;
        node.type = std::move(type);
        return node;
    }

    // A mixed node counts as flat even when "object" is one of its words: it keeps only the words,
    // so it fits on the member's line.
    bool isNested(const SchemaNode& node) { return node.type == "object" || node.type == "array"; }

    // The type words of a node as pieces: "a | b" for mixed.
    void appendType(SchemaLine& line, const SchemaNode& node)
    {
        if (node.type != "mixed") {
            line.push_back({ node.type, Role::Type });
            return;
        }
        for (size_t i = 0; i < node.types.size(); ++i) {
            if (i)
                line.push_back({ " | ", Role::Plain });
            line.push_back({ node.types[i], Role::Type });
        }
    }

    void render(const SchemaNode* node, const std::string& indent, std::vector<SchemaLine>& out)
    {
        SchemaLine line { { indent, Role::Plain } };
        // An array node without an items node arrives here as null.
        if (!node) {
            line.push_back({ "any", Role::Type });
            out.push_back(std::move(line));
            return;
        }
        if (node->type == "object") {
            line.push_back({ "object", Role::Type });
            if (node->properties.empty()) {
                line.push_back({ " {}", Role::Plain });
                out.push_back(std::move(line));
                return;
            }
            line.push_back({ " {", Role::Plain });
            // Merged objects have no keyCount, since the objects behind them may differ in size.
            if (node->keyCount)
                line.push_back({ " (" + std::to_string(*node->keyCount) + " keys)", Role::Plain });
            out.push_back(std::move(line));
            const size_t shown = std::min(node->properties.size(), kSchemaListedMembers);
            for (size_t i = 0; i < shown; ++i) {
                const auto& [name, member] = node->properties[i];
                SchemaLine m { { indent + "  ", Role::Plain }, { "\"" + name + "\"", Role::Name } };
                // An unset flag means the object was inferred directly, so the member was present.
                if (member.required.value_or(true))
                    m.push_back({ " *", Role::Required });
                else
                    m.push_back({ " ?", Role::Optional });
                m.push_back({ ": ", Role::Plain });
                // The name line ends after the colon, and the nested tree starts on a line of its
                // own, four spaces deeper than the enclosing object.
                if (isNested(member)) {
                    out.push_back(std::move(m));
                    render(&member, indent + "    ", out);
                } else {
                    appendType(m, member);
                    out.push_back(std::move(m));
                }
            }
            // With 120 properties, 100 are listed and this line reports the other 20.
            if (node->properties.size() > kSchemaListedMembers)
                out.push_back({ { indent + "  ", Role::Plain },
                    { "... und " + std::to_string(node->properties.size() - kSchemaListedMembers) + " weitere Keys",
                        Role::Plain } });
            out.push_back({ { indent, Role::Plain }, { "}", Role::Plain } });
            return;
        }
        if (node->type == "array") {
            line.push_back({ "array", Role::Type });
            std::string bracket = " [";
            // Three elements give "array [ (3 items)]"; empty and merged arrays carry no count and
            // give "array []".
            if (node->count.value_or(0))
                bracket += " (" + std::to_string(*node->count) + " items)";
            line.push_back({ bracket + "]", Role::Plain });
            out.push_back(std::move(line));
            render(node->items.empty() ? nullptr : &node->items.front(), indent + "  ", out);
            return;
        }
        appendType(line, *node);
        out.push_back(std::move(line));
    }

} // namespace

SchemaNode inferSchema(const Value& value, int depth)
{
    // The root has depth 0, so levels 0 to 20 get a type and a value at level 21, even a scalar,
    // becomes "...". This also bounds the recursion of merging and rendering for trees built here.
    if (depth > kSchemaDepth)
        return ofType("...");
    if (value.isNull())
        return ofType("null");
    if (value.isArray()) {
        SchemaNode node = ofType("array");
        if (value.size() == 0) {
            node.items.push_back(ofType("any"));
            return node;
        }
        const uint32_t sampled = std::min(value.size(), kSchemaSampledElements);
        std::vector<SchemaNode> elements;
        elements.reserve(sampled);
        for (uint32_t i = 0; i < sampled; ++i)
            elements.push_back(inferSchema(value.elements()[i], depth + 1));
        // The pointers are taken once elements is complete, so no reallocation can move the nodes.
        // mergeSchemas returns a node of its own, so nothing refers to elements afterwards.
        std::vector<const SchemaNode*> list;
        for (const SchemaNode& e : elements)
            list.push_back(&e);
        node.items.push_back(mergeSchemas(list));
        // The count is the full size, not the sample: an array of 250 elements shows 250 although
        // only 100 were merged.
        node.count = value.size();
        return node;
    }
    if (value.isObject()) {
        SchemaNode node = ofType("object");
        node.properties.reserve(value.size());
        for (const Member& m : value.members())
            node.properties.push_back({ std::string(m.key.str()), inferSchema(m.value, depth + 1) });
        node.keyCount = value.size();
        return node;
    }
    if (value.isString())
        return ofType("string");
    if (value.isNumber())
        return ofType("number");
    return ofType("boolean");
}

// Compares the type words first. Differing words end in a "mixed" node that drops all members and
// items; a shared "object" or "array" is merged recursively, child by child. The pointers must not
// be null.
SchemaNode mergeSchemas(const std::vector<const SchemaNode*>& list)
{
    if (list.empty())
        return ofType("any");
    std::vector<std::string> words;
    for (const SchemaNode* n : list)
        if (std::find(words.begin(), words.end(), n->type) == words.end())
            words.push_back(n->type);
    if (words.size() > 1) {
        SchemaNode mixed = ofType("mixed");
        mixed.types = std::move(words);
        return mixed;
    }
    if (words.front() == "object") {
        // The union of the names in order of first occurrence, each with its nodes.
        std::vector<std::pair<std::string, std::vector<const SchemaNode*>>> names;
        // The keys view the names inside the input nodes, which stay in place during the call; the
        // strings in the names vector move when it grows.
        std::unordered_map<std::string_view, size_t> at;
        for (const SchemaNode* n : list)
            for (const auto& [name, member] : n->properties) {
                auto [it, added] = at.try_emplace(name, names.size());
                if (added)
                    names.push_back({ name, {} });
                names[it->second].second.push_back(&member);
            }
        SchemaNode merged = ofType("object");
        merged.properties.reserve(names.size());
        for (auto& [name, nodes] : names) {
            SchemaNode member = mergeSchemas(nodes);
            // Each object that has the name contributes one node, so 2 nodes from 3 objects make
            // the member optional.
            member.required = nodes.size() == list.size();
            merged.properties.push_back({ std::move(name), std::move(member) });
        }
        return merged;
    }
    // An empty array contributes its "any" node as a word like the others: [[], [1]] gets the
    // items "any | number". If no array has an items node, the empty list yields "any".
    if (words.front() == "array") {
        std::vector<const SchemaNode*> items;
        for (const SchemaNode* n : list)
            if (!n->items.empty())
                items.push_back(&n->items.front());
        SchemaNode merged = ofType("array");
        merged.items.push_back(mergeSchemas(items));
        return merged;
    }
    // Null, string, number and boolean nodes carry nothing beyond their word, so the first one
    // stands for the whole list.
    return *list.front();
}

std::vector<SchemaLine> renderSchemaTree(const SchemaNode& root)
{
    std::vector<SchemaLine> lines;
    render(&root, "", lines);
    return lines;
}

// Line feeds go between lines only, so the text does not end with one.
std::string schemaText(const std::vector<SchemaLine>& lines)
{
    std::string out;
    for (const SchemaLine& line : lines) {
        if (!out.empty())
            out += '\n';
        for (const SchemaPiece& piece : line)
            out += piece.text;
    }
    return out;
}

} // namespace voxtrel::core
