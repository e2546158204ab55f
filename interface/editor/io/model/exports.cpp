/*
 * Flattens a JSON value into CSV rows and derives file names from node paths. The CSV walk keeps
 * its own stack of values with their paths: containers are replaced by their children, and
 * primitives become rows.
 */
#include "interface/editor/io/model/exports.h"

#include "interface/core/writer.h"

#include <vector>

namespace voxtrel::editor {

namespace {
    // Doubling inner quotes keeps the field in one piece: say "hi" becomes "say ""hi""". Commas
    // and line feeds need no escape inside the quotes.
    void appendQuotedField(std::string& out, std::string_view field)
    {
        out += '"';
        for (char c : field) {
            if (c == '"')
                out += '"';
            out += c;
        }
        out += '"';
    }
} // namespace

CsvText csvExportText(const core::Value& value)
{
    CsvText csv;
    csv.text = "Path,Value,Type";
    struct Item {
        core::Value v;
        std::string path;
    };
    std::vector<Item> stack { { value, std::string() } };
    while (!stack.empty()) {
        // The item is moved off the stack, so the pushes below can reallocate the vector without
        // invalidating v.
        Item item = std::move(stack.back());
        stack.pop_back();
        const core::Value& v = item.v;
        if (v.isArray()) {
            // Children are pushed last to first, so the first one is popped next and rows keep
            // document order. An empty container pushes nothing and gets no row.
            for (uint32_t i = v.size(); i-- > 0;)
                stack.push_back({ v.at(i), item.path + "[" + std::to_string(i) + "]" });
            continue;
        }
        if (v.isObject()) {
            for (uint32_t i = v.size(); i-- > 0;) {
                std::string_view key = v.keyAt(i).str();
                // The dot is left out at the top level: {"a":[1,{"b":null}]} gives the paths a[0]
                // and a[1].b.
                stack.push_back({ v.at(i), item.path.empty() ? std::string(key) : item.path + "." + std::string(key) });
            }
            continue;
        }
        std::string text;
        const char* type = "null";
        switch (v.kind()) {
        case core::Kind::Null:
            text = "null";
            break;
        case core::Kind::String:
            text = std::string(v.str());
            type = "string";
            break;
        case core::Kind::Number:
            text = core::toJson(v);
            type = "number";
            break;
        case core::Kind::Bool:
            text = v.toBool() ? "true" : "false";
            type = "boolean";
            break;
        default:
            break;
        }
        // The line feed goes before each row, so the text ends without one, and a value without
        // primitives yields just the header and zero rows.
        csv.text += '\n';
        appendQuotedField(csv.text, item.path);
        csv.text += ',';
        appendQuotedField(csv.text, text);
        csv.text += ',';
        appendQuotedField(csv.text, type);
        ++csv.rows;
    }
    return csv;
}

std::string exportNameFor(const std::string& path, const std::string& suffix)
{
    // The text after the last dot, with every "[...]" part removed: root.items[3] gives "items".
    const size_t dot = path.rfind('.');
    // Without a dot the whole path is the segment, so "[2]" leaves nothing but the suffix.
    const std::string segment = dot == std::string::npos ? path : path.substr(dot + 1);
    std::string out;
    bool inBrackets = false;
    for (char c : segment) {
        if (c == '[')
            inBrackets = true;
        else if (c == ']')
            inBrackets = false;
        else if (!inBrackets)
            out += c;
    }
    return out + suffix;
}

} // namespace voxtrel::editor
