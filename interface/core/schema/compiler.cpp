// Compiling a schema into the validator's program: one node per subschema, its keywords as
// operations with ready operands, every $ref resolved to a node, and a check that no chain
// of subschemas over the same value leads back to itself. Everything walks explicit work
// lists, so deep schemas compile like shallow ones.

#include "interface/core/schema/program.h"
#include "interface/core/schema/uri.h"

#include "interface/core/loader.h"
#include "interface/core/parser.h"
#include "interface/core/writer.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <span>
#include <unordered_map>

namespace voxtrel::core {

using namespace schemaprog;

namespace schemaprog {
    void appendPointerToken(std::string& out, std::string_view token)
    {
        for (char c : token) {
            if (c == '~')
                out += "~0";
            else if (c == '/')
                out += "~1";
            else
                out += c;
        }
    }
} // namespace schemaprog

uint64_t MemberTable::hash(std::string_view name)
{
    // FNV-1a: member names are short.
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : name) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h ^ (h >> 29);
}

std::string SchemaValidator::Program::nodePath(uint32_t id) const
{
    std::vector<const std::string*> segments;
    uint32_t n = id;
    while (true) {
        segments.push_back(&nodes[n].segment);
        if (nodes[n].parent == kNone)
            break;
        n = nodes[n].parent;
    }
    const uint32_t doc = nodes[n].doc;
    std::string out = doc == 0 ? std::string() : docs[doc].uri + "#";
    for (auto it = segments.rbegin(); it != segments.rend(); ++it)
        out += **it;
    return out;
}

std::string SchemaValidator::Program::sitePath(uint32_t id) const
{
    const Site& s = sites[id];
    std::string out = nodePath(s.node);
    if (s.keyword.empty())
        return out; // a false schema: the node itself
    out += '/';
    appendPointerToken(out, s.keyword);
    if (!s.tail.empty()) {
        out += '/';
        out += s.tail;
    }
    return out;
}

namespace {

    using Program = SchemaValidator::Program;

    // What a keyword's operand holds, for walking a schema document without compiling it
    // (finding $id and following JSON pointers).
    enum class Shape : uint8_t {
        None,
        Schema,
        SchemaArray,
        SchemaMap,
        SchemaOrArray, // items
        DependencyMap, // dependencies: schemas or name lists
    };

    // Where a value sits in a schema document.
    enum class Position : uint8_t { Schema, SchemaArray, SchemaMap, DependencyMap, Other };

    struct NodeBuilder;
    using CompileFn = bool (*)(NodeBuilder&, const Value&);

    struct KeywordRule {
        std::string_view name;
        Shape shape;
        CompileFn compile; // nullptr: nothing to run (annotations, definitions)
    };

    struct Location {
        uint32_t doc = 0;
        const Value* value = nullptr;
        uint32_t base = 0; // base URI in effect inside the value (after its own $id)
        std::string pointer; // escaped, from the document's root
        uint32_t outer = 0; // base URI around the value (before its own $id)
    };

    struct Work {
        uint32_t node;
        const Value* value;
        uint32_t doc;
        uint32_t base;
    };

    std::string inQuotes(std::string_view s)
    {
        std::string out = "\"";
        out += s;
        out += '"';
        return out;
    }

    bool isNonNegativeInteger(const Value& v)
    {
        if (!v.isNumber())
            return false;
        const double d = v.toNumber();
        return d >= 0 && d == std::floor(d);
    }

    bool isSchemaValue(const Value& v) { return v.isObject() || v.isBool(); }

    // The keyword table of a dialect: what each keyword's operand holds and how it compiles.
    // Another dialect (2020-12) is another table beside kDraft07, with the operations its new
    // keywords need.
    std::span<const KeywordRule> rulesFor(SchemaDialect dialect);

    class Compiler {
    public:
        Compiler(Program& program, const SchemaOptions& options)
            : p(program)
            , opts(options)
            , rules(rulesFor(options.dialect))
        {
        }

        bool run(const Value& schema);

        SchemaProblem problem;
        Program& p;
        const SchemaOptions& opts;
        std::span<const KeywordRule> rules;
        std::vector<std::string> bases;
        std::unordered_map<std::string, uint32_t> baseIndex;
        std::unordered_map<std::string, Location> ids;
        std::unordered_map<const Value*, uint32_t> memo;
        std::vector<Work> work;
        std::unordered_map<std::string, uint32_t> regexIndex;

        const KeywordRule* rule(std::string_view name) const
        {
            for (const KeywordRule& r : rules)
                if (r.name == name)
                    return &r;
            return nullptr;
        }

        bool fail(std::string path, std::string de, std::string en)
        {
            problem = { std::move(path), std::move(de), std::move(en) };
            return false;
        }

        uint32_t internBase(std::string uri)
        {
            auto [it, added] = baseIndex.try_emplace(uri, static_cast<uint32_t>(bases.size()));
            if (added)
                bases.push_back(std::move(uri));
            return it->second;
        }

        // The base inside a schema object at `base`: its $id applied, unless a $ref makes
        // the object's other keywords void.
        uint32_t baseInside(const Value& v, uint32_t base, std::string* anchor = nullptr)
        {
            if (!v.isObject() || v.find("$ref"))
                return base;
            const Value* id = v.find("$id");
            if (!id || !id->isString())
                return base;
            const std::string resolved = schemauri::resolve(bases[base], id->str());
            std::string_view fragment;
            const std::string_view whole = schemauri::stripFragment(resolved, &fragment);
            if (anchor && !fragment.empty())
                *anchor = resolved;
            return internBase(std::string(whole));
        }

        void addDocument(Value root, const std::string& uri);
        bool locate(const std::string& uri, Location& out, uint32_t fromNode);
        bool walkPointer(Location& loc, std::string_view pointer, const std::string& ref, uint32_t fromNode);
        bool resolveRef(const std::string& ref, uint32_t base, uint32_t fromNode, uint32_t& target);
        // Where a $ref problem is reported: written out only when there is one.
        std::string refPath(uint32_t node) const { return p.nodePath(node) + "/$ref"; }

        uint32_t nodeFor(const Value* v, uint32_t doc, uint32_t base, uint32_t parent, std::string segment)
        {
            if (auto it = memo.find(v); it != memo.end())
                return it->second;
            const uint32_t id = static_cast<uint32_t>(p.nodes.size());
            Node n;
            n.parent = parent;
            n.doc = doc;
            n.segment = std::move(segment);
            p.nodes.push_back(std::move(n));
            memo.emplace(v, id);
            work.push_back({ id, v, doc, base });
            return id;
        }

        // `path` gives where the pattern is, for a problem report.
        template <typename PathFn> uint32_t regex(std::string_view pattern, PathFn&& path)
        {
            if (auto it = regexIndex.find(std::string(pattern)); it != regexIndex.end())
                return it->second;
            if (!p.regex) {
                fail(path(), "Reguläre Ausdrücke sind nicht verfügbar (kein Dienst installiert): " + inQuotes(pattern),
                    "Regular expressions are not available (no service installed): " + inQuotes(pattern));
                return kNone;
            }
            std::string error;
            auto compiled = p.regex->compile(pattern, &error);
            if (!compiled) {
                fail(path(), "Ungültiger regulärer Ausdruck " + inQuotes(pattern) + ": " + error,
                    "Invalid regular expression " + inQuotes(pattern) + ": " + error);
                return kNone;
            }
            const uint32_t index = static_cast<uint32_t>(p.regexes.size());
            p.regexes.push_back(std::move(compiled));
            p.regexSources.emplace_back(pattern);
            regexIndex.emplace(std::string(pattern), index);
            return index;
        }

        bool compileNode(const Work& w);
        bool checkCycles();
        void shortCutRefs();
    };

    // One schema object being compiled: its operations and the operands of the keywords
    // that work together (items with additionalItems, if/then/else, the object keywords).
    struct NodeBuilder {
        NodeBuilder(Compiler& compiler, uint32_t id, uint32_t document, uint32_t baseUri)
            : c(compiler)
            , node(id)
            , doc(document)
            , base(baseUri)
        {
        }

        Compiler& c;
        uint32_t node;
        uint32_t doc;
        uint32_t base;
        std::vector<Op> ops;
        const Value* items = nullptr;
        const Value* additionalItems = nullptr;
        const Value* ifSchema = nullptr;
        const Value* thenSchema = nullptr;
        const Value* elseSchema = nullptr;
        const Value* properties = nullptr;
        const Value* patternProperties = nullptr;
        const Value* additionalProperties = nullptr;
        const Value* required = nullptr;
        const Value* dependencies = nullptr;
        std::string_view keyword; // the one being compiled

        std::string path(std::string_view tail = {}) const
        {
            std::string out = c.p.nodePath(node);
            out += '/';
            appendPointerToken(out, keyword);
            if (!tail.empty()) {
                out += '/';
                out += tail;
            }
            return out;
        }

        bool fail(std::string_view de, std::string_view en, std::string_view tail = {})
        {
            return c.fail(path(tail), "„" + std::string(keyword) + "“ " + std::string(de),
                inQuotes(keyword) + " " + std::string(en));
        }

        uint32_t site(std::string_view kw, std::string tail = {})
        {
            c.p.sites.push_back({ node, std::string(kw), std::move(tail) });
            return static_cast<uint32_t>(c.p.sites.size() - 1);
        }

        void emit(OpCode code, uint32_t a = kNone, uint32_t b = kNone, uint32_t cc = kNone, double number = 0,
            uint8_t mask = 0)
        {
            Op op;
            op.code = code;
            op.site = site(keyword);
            op.a = a;
            op.b = b;
            op.c = cc;
            op.number = number;
            op.mask = mask;
            ops.push_back(op);
        }

        // The subschema at this keyword's operand (`tail`: the escaped rest of the pointer).
        uint32_t child(const Value& v, std::string_view kw, std::string_view tail = {})
        {
            std::string segment = "/";
            appendPointerToken(segment, kw);
            if (!tail.empty()) {
                segment += '/';
                segment += tail;
            }
            return c.nodeFor(&v, doc, base, node, std::move(segment));
        }

        uint32_t decimal(const Value& number)
        {
            c.p.decimals.push_back(schemanum::of(number));
            return static_cast<uint32_t>(c.p.decimals.size() - 1);
        }

        bool schemaOperand(const Value& v)
        {
            if (isSchemaValue(v))
                return true;
            return fail(
                "muss ein Schema (Objekt oder Wahrheitswert) sein", "must be a schema (an object or a boolean)");
        }

        // A non-empty array of schemas, as a node list.
        bool schemaList(const Value& v, uint32_t& offset, uint32_t& count)
        {
            if (!v.isArray() || v.size() == 0)
                return fail("muss ein nicht leeres Array von Schemas sein", "must be a non-empty array of schemas");
            for (uint32_t i = 0; i < v.size(); ++i)
                if (!isSchemaValue(v.at(i)))
                    return c.fail(path(std::to_string(i)),
                        "Eintrag " + std::to_string(i) + " von „" + std::string(keyword)
                            + "“ muss ein Schema (Objekt oder Wahrheitswert) sein",
                        "item " + std::to_string(i) + " of " + inQuotes(keyword)
                            + " must be a schema (an object or a boolean)");
            std::vector<uint32_t> nodes;
            for (uint32_t i = 0; i < v.size(); ++i)
                nodes.push_back(child(v.at(i), keyword, std::to_string(i)));
            offset = static_cast<uint32_t>(c.p.lists.size());
            count = v.size();
            c.p.lists.insert(c.p.lists.end(), nodes.begin(), nodes.end());
            return true;
        }

        bool finish();
    };

    // ---- the keywords -------------------------------------------------------------------

    bool compileType(NodeBuilder& b, const Value& v)
    {
        static constexpr std::pair<std::string_view, uint8_t> kTypes[]
            = { { "null", TNull }, { "boolean", TBoolean }, { "integer", TInteger }, { "number", TNumber | TInteger },
                  { "string", TString }, { "array", TArray }, { "object", TObject } };
        auto bitOf = [](std::string_view name) -> uint8_t {
            for (auto& [n, bit] : kTypes)
                if (n == name)
                    return bit;
            return 0;
        };
        uint8_t mask = 0;
        if (v.isString()) {
            mask = bitOf(v.str());
        } else if (v.isArray() && v.size() > 0) {
            for (const Value& t : v.elements()) {
                const uint8_t bit = t.isString() ? bitOf(t.str()) : 0;
                if (!bit) {
                    mask = 0;
                    break;
                }
                mask |= bit;
            }
        }
        if (!mask)
            return b.fail("muss ein Typname (null, boolean, integer, number, string, array, object) oder ein nicht "
                          "leeres Array davon sein",
                "must be a type name (null, boolean, integer, number, string, array, object) or a non-empty array of "
                "them");
        b.emit(OpCode::Type, kNone, kNone, kNone, 0, mask);
        return true;
    }

    bool compileEnum(NodeBuilder& b, const Value& v)
    {
        if (!v.isArray())
            return b.fail("muss ein Array sein", "must be an array");
        const uint32_t offset = static_cast<uint32_t>(b.c.p.constants.size());
        for (const Value& e : v.elements())
            b.c.p.constants.push_back(e);
        b.emit(OpCode::Enum, offset, v.size());
        return true;
    }

    bool compileConst(NodeBuilder& b, const Value& v)
    {
        b.c.p.constants.push_back(v);
        b.emit(OpCode::Const, static_cast<uint32_t>(b.c.p.constants.size() - 1));
        return true;
    }

    template <OpCode code> bool compileBound(NodeBuilder& b, const Value& v)
    {
        if (!v.isNumber())
            return b.fail("muss eine Zahl sein", "must be a number");
        b.emit(code, b.decimal(v), kNone, kNone, v.toNumber());
        return true;
    }

    bool compileMultipleOf(NodeBuilder& b, const Value& v)
    {
        if (!v.isNumber() || !(v.toNumber() > 0))
            return b.fail("muss eine Zahl größer als 0 sein", "must be a number greater than 0");
        b.emit(OpCode::MultipleOf, b.decimal(v), kNone, kNone, v.toNumber());
        return true;
    }

    template <OpCode code> bool compileCount(NodeBuilder& b, const Value& v)
    {
        if (!isNonNegativeInteger(v))
            return b.fail("muss eine nicht negative ganze Zahl sein", "must be a non-negative integer");
        b.emit(code, kNone, kNone, kNone, v.toNumber());
        return true;
    }

    bool compilePattern(NodeBuilder& b, const Value& v)
    {
        if (!v.isString())
            return b.fail("muss eine Zeichenkette sein", "must be a string");
        const uint32_t r = b.c.regex(v.str(), [&] { return b.path(); });
        if (r == kNone)
            return false;
        b.emit(OpCode::Pattern, r);
        return true;
    }

    bool compileFormat(NodeBuilder& b, const Value& v)
    {
        if (!v.isString())
            return b.fail("muss eine Zeichenkette sein", "must be a string");
        if (!b.c.opts.assertFormats)
            return true;
        if (auto f = schemaformat::byName(v.str()))
            b.emit(OpCode::Format, kNone, kNone, kNone, 0, static_cast<uint8_t>(*f));
        return true;
    }

    bool compileString(NodeBuilder& b, const Value& v)
    {
        return v.isString() || b.fail("muss eine Zeichenkette sein", "must be a string");
    }

    bool compileObjectOperand(NodeBuilder& b, const Value& v)
    {
        return v.isObject() || b.fail("muss ein Objekt sein", "must be an object");
    }

    bool compileUniqueItems(NodeBuilder& b, const Value& v)
    {
        if (!v.isBool())
            return b.fail("muss true oder false sein", "must be true or false");
        if (v.toBool())
            b.emit(OpCode::UniqueItems);
        return true;
    }

    template <OpCode code> bool compileOneSchema(NodeBuilder& b, const Value& v)
    {
        if (!b.schemaOperand(v))
            return false;
        b.emit(code, b.child(v, b.keyword));
        return true;
    }

    template <OpCode code> bool compileSchemaList(NodeBuilder& b, const Value& v)
    {
        uint32_t offset = 0, count = 0;
        if (!b.schemaList(v, offset, count))
            return false;
        b.emit(code, offset, count);
        return true;
    }

    bool compileItems(NodeBuilder& b, const Value& v)
    {
        if (!isSchemaValue(v) && !v.isArray())
            return b.fail("muss ein Schema oder ein Array von Schemas sein", "must be a schema or an array of schemas");
        b.items = &v;
        return true;
    }

    bool compileSchemaLater(NodeBuilder& b, const Value& v, const Value*& slot)
    {
        if (!b.schemaOperand(v))
            return false;
        slot = &v;
        return true;
    }
    bool compileAdditionalItems(NodeBuilder& b, const Value& v) { return compileSchemaLater(b, v, b.additionalItems); }
    bool compileIf(NodeBuilder& b, const Value& v) { return compileSchemaLater(b, v, b.ifSchema); }
    bool compileThen(NodeBuilder& b, const Value& v) { return compileSchemaLater(b, v, b.thenSchema); }
    bool compileElse(NodeBuilder& b, const Value& v) { return compileSchemaLater(b, v, b.elseSchema); }
    bool compileAdditionalProperties(NodeBuilder& b, const Value& v)
    {
        return compileSchemaLater(b, v, b.additionalProperties);
    }

    bool compileSchemaMap(NodeBuilder& b, const Value& v, const Value*& slot)
    {
        if (!v.isObject())
            return b.fail("muss ein Objekt aus Schemas sein", "must be an object of schemas");
        for (uint32_t i = 0; i < v.size(); ++i) {
            if (!isSchemaValue(v.at(i))) {
                std::string tail;
                appendPointerToken(tail, v.keyAt(i).str());
                return b.c.fail(b.path(tail),
                    "„" + std::string(b.keyword) + "“: " + inQuotes(v.keyAt(i).str())
                        + " muss ein Schema (Objekt oder Wahrheitswert) sein",
                    inQuotes(b.keyword) + ": " + inQuotes(v.keyAt(i).str())
                        + " must be a schema (an object or a boolean)");
            }
        }
        slot = &v;
        return true;
    }
    bool compileProperties(NodeBuilder& b, const Value& v) { return compileSchemaMap(b, v, b.properties); }
    bool compilePatternProperties(NodeBuilder& b, const Value& v)
    {
        return compileSchemaMap(b, v, b.patternProperties);
    }

    bool compileRequired(NodeBuilder& b, const Value& v)
    {
        bool ok = v.isArray();
        for (const Value& e : v.elements())
            ok = ok && e.isString();
        if (!ok)
            return b.fail("muss ein Array von Zeichenketten sein", "must be an array of strings");
        b.required = &v;
        return true;
    }

    bool compileDependencies(NodeBuilder& b, const Value& v)
    {
        if (!v.isObject())
            return b.fail("muss ein Objekt sein", "must be an object");
        for (uint32_t i = 0; i < v.size(); ++i) {
            const Value& d = v.at(i);
            bool ok = isSchemaValue(d) || d.isArray();
            for (const Value& e : d.elements())
                ok = ok && e.isString();
            if (!ok) {
                std::string tail;
                appendPointerToken(tail, v.keyAt(i).str());
                return b.c.fail(b.path(tail),
                    "„dependencies“: " + inQuotes(v.keyAt(i).str())
                        + " muss ein Schema oder ein Array von Zeichenketten sein",
                    "\"dependencies\": " + inQuotes(v.keyAt(i).str()) + " must be a schema or an array of strings");
            }
        }
        b.dependencies = &v;
        return true;
    }

    bool NodeBuilder::finish()
    {
        if (ifSchema) {
            keyword = "if";
            const uint32_t ifNode = child(*ifSchema, "if");
            const uint32_t thenNode = thenSchema ? child(*thenSchema, "then") : kNone;
            const uint32_t elseNode = elseSchema ? child(*elseSchema, "else") : kNone;
            if (thenNode != kNone || elseNode != kNone)
                emit(OpCode::IfThenElse, ifNode, thenNode, elseNode);
        }
        if (items) {
            keyword = "items";
            if (items->isArray()) {
                std::vector<uint32_t> nodes;
                for (uint32_t i = 0; i < items->size(); ++i) {
                    if (!isSchemaValue(items->at(i)))
                        return c.fail(path(std::to_string(i)),
                            "Eintrag " + std::to_string(i)
                                + " von „items“ muss ein Schema (Objekt oder Wahrheitswert) sein",
                            "item " + std::to_string(i) + " of \"items\" must be a schema (an object or a boolean)");
                    nodes.push_back(child(items->at(i), "items", std::to_string(i)));
                }
                const uint32_t offset = static_cast<uint32_t>(c.p.lists.size());
                c.p.lists.insert(c.p.lists.end(), nodes.begin(), nodes.end());
                const uint32_t additional = additionalItems ? child(*additionalItems, "additionalItems") : kNone;
                emit(OpCode::TupleItems, offset, items->size(), additional);
                if (additional != kNone)
                    ops.back().number = site("additionalItems");
            } else {
                emit(OpCode::Items, child(*items, "items"));
            }
        }
        if (!properties && !patternProperties && !additionalProperties && !required && !dependencies)
            return true;

        MemberTable t;
        auto slotOf = [&](std::string_view name) {
            for (uint32_t i = 0; i < t.names.size(); ++i)
                if (t.names[i] == name)
                    return i;
            t.names.emplace_back(name);
            t.schemas.push_back(kNone);
            return static_cast<uint32_t>(t.names.size() - 1);
        };
        // Large tables: the linear search above would be quadratic; index as we go.
        std::unordered_map<std::string, uint32_t> index;
        auto slot = [&](std::string_view name) -> uint32_t {
            if (t.names.size() < 32)
                return slotOf(name);
            if (index.empty())
                for (uint32_t i = 0; i < t.names.size(); ++i)
                    index.emplace(t.names[i], i);
            auto [it, added] = index.try_emplace(std::string(name), static_cast<uint32_t>(t.names.size()));
            if (added) {
                t.names.emplace_back(name);
                t.schemas.push_back(kNone);
            }
            return it->second;
        };
        uint32_t opSite = kNone;
        if (properties) {
            keyword = "properties";
            opSite = site("properties");
            for (uint32_t i = 0; i < properties->size(); ++i) {
                const std::string_view name = properties->keyAt(i).str();
                std::string tail;
                appendPointerToken(tail, name);
                const uint32_t s = slot(name);
                t.schemas[s] = child(properties->at(i), "properties", tail);
            }
        }
        if (patternProperties) {
            keyword = "patternProperties";
            if (opSite == kNone)
                opSite = site("patternProperties");
            for (uint32_t i = 0; i < patternProperties->size(); ++i) {
                const std::string_view pattern = patternProperties->keyAt(i).str();
                std::string tail;
                appendPointerToken(tail, pattern);
                const uint32_t r = c.regex(pattern, [&] { return path(tail); });
                if (r == kNone)
                    return false;
                t.patterns.push_back({ r, child(patternProperties->at(i), "patternProperties", tail) });
            }
        }
        if (additionalProperties) {
            keyword = "additionalProperties";
            t.siteAdditional = site("additionalProperties");
            if (opSite == kNone)
                opSite = t.siteAdditional;
            t.additionalFalse = additionalProperties->isBool() && !additionalProperties->toBool();
            if (!(additionalProperties->isBool() && additionalProperties->toBool()))
                t.additional = child(*additionalProperties, "additionalProperties");
        }
        if (required) {
            keyword = "required";
            t.siteRequired = site("required");
            if (opSite == kNone)
                opSite = t.siteRequired;
            for (const Value& name : required->elements()) {
                const uint32_t s = slot(name.str());
                if (std::find(t.required.begin(), t.required.end(), s) == t.required.end())
                    t.required.push_back(s);
            }
        }
        if (dependencies) {
            keyword = "dependencies";
            for (uint32_t i = 0; i < dependencies->size(); ++i) {
                const Value& d = dependencies->at(i);
                std::string tail;
                appendPointerToken(tail, dependencies->keyAt(i).str());
                MemberTable::Dependency dep;
                dep.slot = slot(dependencies->keyAt(i).str());
                dep.site = site("dependencies", tail);
                if (opSite == kNone)
                    opSite = dep.site;
                if (d.isArray()) {
                    for (const Value& name : d.elements())
                        dep.names.push_back(slot(name.str()));
                } else if (!(d.isBool() && d.toBool())) {
                    dep.node = child(d, "dependencies", tail);
                }
                t.dependencies.push_back(std::move(dep));
            }
        }
        size_t size = 4;
        while (size < t.names.size() * 2)
            size *= 2;
        t.buckets.assign(size, 0);
        for (uint32_t s = 0; s < t.names.size(); ++s) {
            size_t i = MemberTable::hash(t.names[s]) & (size - 1);
            while (t.buckets[i])
                i = (i + 1) & (size - 1);
            t.buckets[i] = s + 1;
        }
        t.words = static_cast<uint32_t>((t.names.size() + 63) / 64);
        c.p.members.push_back(std::move(t));
        Op op;
        op.code = OpCode::Members;
        op.site = opSite;
        op.a = static_cast<uint32_t>(c.p.members.size() - 1);
        ops.push_back(op);
        return true;
    }

    constexpr KeywordRule kDraft07[] = {
        { "type", Shape::None, compileType },
        { "enum", Shape::None, compileEnum },
        { "const", Shape::None, compileConst },
        { "multipleOf", Shape::None, compileMultipleOf },
        { "maximum", Shape::None, compileBound<OpCode::Maximum> },
        { "exclusiveMaximum", Shape::None, compileBound<OpCode::ExclusiveMaximum> },
        { "minimum", Shape::None, compileBound<OpCode::Minimum> },
        { "exclusiveMinimum", Shape::None, compileBound<OpCode::ExclusiveMinimum> },
        { "maxLength", Shape::None, compileCount<OpCode::MaxLength> },
        { "minLength", Shape::None, compileCount<OpCode::MinLength> },
        { "pattern", Shape::None, compilePattern },
        { "format", Shape::None, compileFormat },
        { "items", Shape::SchemaOrArray, compileItems },
        { "additionalItems", Shape::Schema, compileAdditionalItems },
        { "maxItems", Shape::None, compileCount<OpCode::MaxItems> },
        { "minItems", Shape::None, compileCount<OpCode::MinItems> },
        { "uniqueItems", Shape::None, compileUniqueItems },
        { "contains", Shape::Schema, compileOneSchema<OpCode::Contains> },
        { "maxProperties", Shape::None, compileCount<OpCode::MaxProperties> },
        { "minProperties", Shape::None, compileCount<OpCode::MinProperties> },
        { "required", Shape::None, compileRequired },
        { "properties", Shape::SchemaMap, compileProperties },
        { "patternProperties", Shape::SchemaMap, compilePatternProperties },
        { "additionalProperties", Shape::Schema, compileAdditionalProperties },
        { "dependencies", Shape::DependencyMap, compileDependencies },
        { "propertyNames", Shape::Schema, compileOneSchema<OpCode::PropertyNames> },
        { "if", Shape::Schema, compileIf },
        { "then", Shape::Schema, compileThen },
        { "else", Shape::Schema, compileElse },
        { "allOf", Shape::SchemaArray, compileSchemaList<OpCode::AllOf> },
        { "anyOf", Shape::SchemaArray, compileSchemaList<OpCode::AnyOf> },
        { "oneOf", Shape::SchemaArray, compileSchemaList<OpCode::OneOf> },
        { "not", Shape::Schema, compileOneSchema<OpCode::Not> },
        { "definitions", Shape::SchemaMap, compileObjectOperand },
        { "$id", Shape::None, compileString },
        { "$schema", Shape::None, compileString },
        { "$comment", Shape::None, compileString },
        { "contentEncoding", Shape::None, compileString },
        { "contentMediaType", Shape::None, compileString },
    };

    std::span<const KeywordRule> rulesFor(SchemaDialect dialect)
    {
        switch (dialect) {
        case SchemaDialect::Draft07:
            break;
        }
        return kDraft07;
    }

    // ---- documents, $id and $ref ---------------------------------------------------------

    // Registers a document under its URI and every $id inside it (only at schema positions:
    // an "$id" member of an enum value or of unknown keywords is data, not an identifier).
    void Compiler::addDocument(Value root, const std::string& uri)
    {
        const uint32_t doc = static_cast<uint32_t>(p.docs.size());
        p.docs.push_back({ std::move(root), uri });
        const Value* rootValue = &p.docs.back().root;

        struct Entry {
            const Value* value;
            uint32_t base; // before its own $id
            uint32_t depth;
            std::string segment;
            Position position;
        };
        std::vector<Entry> stack;
        std::vector<std::string> segments;
        const uint32_t documentBase = internBase(std::string(schemauri::stripFragment(uri)));
        ids.try_emplace(std::string(schemauri::stripFragment(uri)),
            Location { doc, rootValue, baseInside(*rootValue, documentBase), "", documentBase });
        stack.push_back({ rootValue, documentBase, 0, "", Position::Schema });
        while (!stack.empty()) {
            Entry e = std::move(stack.back());
            stack.pop_back();
            segments.resize(e.depth);
            segments.push_back(std::move(e.segment));
            const Value& v = *e.value;
            if (!v.isContainer())
                continue;
            auto pointer = [&] {
                std::string out;
                for (const std::string& s : segments)
                    out += s;
                return out;
            };
            auto push = [&](const Value& child, std::string segment, Position position, uint32_t base) {
                if (child.isContainer())
                    stack.push_back({ &child, base, e.depth + 1, std::move(segment), position });
            };
            if (e.position == Position::Schema) {
                if (!v.isObject())
                    continue;
                std::string anchor;
                const uint32_t base = baseInside(v, e.base, &anchor);
                if (base != e.base || !anchor.empty()) {
                    Location loc { doc, &v, base, pointer(), e.base };
                    if (!anchor.empty())
                        ids.try_emplace(anchor, loc);
                    if (base != e.base)
                        ids.try_emplace(bases[base], std::move(loc));
                }
                for (uint32_t i = 0; i < v.size(); ++i) {
                    const KeywordRule* r = rule(v.keyAt(i).str());
                    if (!r || r->shape == Shape::None)
                        continue;
                    std::string segment = "/";
                    appendPointerToken(segment, v.keyAt(i).str());
                    const Value& operand = v.at(i);
                    Position next = Position::Schema;
                    if (r->shape == Shape::SchemaArray || (r->shape == Shape::SchemaOrArray && operand.isArray()))
                        next = Position::SchemaArray;
                    else if (r->shape == Shape::SchemaMap)
                        next = Position::SchemaMap;
                    else if (r->shape == Shape::DependencyMap)
                        next = Position::DependencyMap;
                    push(operand, std::move(segment), next, base);
                }
            } else if (e.position != Position::Other) {
                // The members or elements of a container of schemas.
                for (uint32_t i = 0; i < v.size(); ++i) {
                    std::string segment = "/";
                    if (v.isArray())
                        segment += std::to_string(i);
                    else
                        appendPointerToken(segment, v.keyAt(i).str());
                    push(v.at(i), std::move(segment), v.at(i).isObject() ? Position::Schema : Position::Other, e.base);
                }
            }
        }
    }

    const std::string kDraft07Uri = "http://json-schema.org/draft-07/schema";

    // The location a URI without fragment names: a registered document or $id, else a
    // document fetched through the loader (the draft-07 meta-schema is built in).
    bool Compiler::locate(const std::string& uri, Location& out, uint32_t fromNode)
    {
        auto it = ids.find(uri);
        if (it == ids.end()) {
            if (uri == kDraft07Uri) {
                auto meta = parseJson(draft07MetaSchema());
                addDocument(meta.value(), uri);
            } else {
                if (uri.empty())
                    return fail(refPath(fromNode), "Verweis ohne Basis-URI kann nicht aufgelöst werden",
                        "A reference without a base URI cannot be resolved");
                auto loaded = opts.loader ? opts.loader(uri) : loadSchemaDocument(uri);
                if (!loaded)
                    return fail(refPath(fromNode),
                        "Referenziertes Schema kann nicht geladen werden: " + uri + " (" + loaded.error().message + ")",
                        "Referenced schema cannot be loaded: " + uri + " (" + loaded.error().message + ")");
                addDocument(std::move(loaded.value()), uri);
            }
            it = ids.find(uri);
            if (it == ids.end())
                return fail(refPath(fromNode), "Referenziertes Schema nicht gefunden: " + uri,
                    "Referenced schema not found: " + uri);
        }
        out = it->second;
        return true;
    }

    // Follows a JSON pointer from a location, keeping track of the base URI ($id of the
    // schemas passed) and of whether each step is a schema position.
    bool Compiler::walkPointer(Location& loc, std::string_view pointer, const std::string& ref, uint32_t fromNode)
    {
        auto notFound = [&] {
            return fail(refPath(fromNode), "$ref " + inQuotes(ref) + " zeigt auf nichts im Schema",
                "$ref " + inQuotes(ref) + " points to nothing in the schema");
        };
        if (pointer.empty())
            return true;
        if (pointer[0] != '/')
            return notFound();
        Position position = Position::Schema;
        size_t start = 1;
        while (true) {
            size_t end = pointer.find('/', start);
            if (end == std::string_view::npos)
                end = pointer.size();
            std::string token;
            for (size_t i = start; i < end; ++i) {
                if (pointer[i] == '~' && i + 1 < end && (pointer[i + 1] == '0' || pointer[i + 1] == '1')) {
                    token += pointer[i + 1] == '0' ? '~' : '/';
                    ++i;
                } else
                    token += pointer[i];
            }
            const Value& cur = *loc.value;
            const Value* next = nullptr;
            if (cur.isObject())
                next = cur.find(token);
            else if (cur.isArray()) {
                uint32_t index = 0;
                if (isArrayIndexName(token, &index) && index < cur.size())
                    next = &cur.at(index);
            }
            if (!next)
                return notFound();
            Position nextPosition = Position::Other;
            if (position == Position::Schema) {
                if (const KeywordRule* r = rule(token)) {
                    switch (r->shape) {
                    case Shape::Schema:
                        nextPosition = Position::Schema;
                        break;
                    case Shape::SchemaArray:
                        nextPosition = Position::SchemaArray;
                        break;
                    case Shape::SchemaOrArray:
                        nextPosition = next->isArray() ? Position::SchemaArray : Position::Schema;
                        break;
                    case Shape::SchemaMap:
                        nextPosition = Position::SchemaMap;
                        break;
                    case Shape::DependencyMap:
                        nextPosition = Position::DependencyMap;
                        break;
                    case Shape::None:
                        break;
                    }
                }
            } else if (position == Position::SchemaArray || position == Position::SchemaMap
                || (position == Position::DependencyMap && next->isObject())) {
                nextPosition = Position::Schema;
            }
            loc.outer = loc.base;
            if (nextPosition == Position::Schema)
                loc.base = baseInside(*next, loc.base);
            position = nextPosition;
            loc.value = next;
            loc.pointer += '/';
            appendPointerToken(loc.pointer, token);
            if (end == pointer.size())
                return true;
            start = end + 1;
        }
    }

    bool Compiler::resolveRef(const std::string& ref, uint32_t base, uint32_t fromNode, uint32_t& target)
    {
        const std::string uri = schemauri::resolve(bases[base], ref);
        std::string_view fragment;
        const std::string whole(schemauri::stripFragment(uri, &fragment));
        Location loc;
        if (fragment.empty() || fragment[0] == '/') {
            if (!locate(whole, loc, fromNode))
                return false;
            if (!walkPointer(loc, schemauri::percentDecode(fragment), ref, fromNode))
                return false;
        } else {
            // A plain-name fragment: an $id such as "#foo" registered with its document.
            auto it = ids.find(uri);
            if (it == ids.end()) {
                Location document;
                if (!locate(whole, document, fromNode))
                    return false;
                it = ids.find(uri);
            }
            if (it == ids.end())
                return fail(refPath(fromNode), "$ref " + inQuotes(ref) + ": kein Schema mit dieser Kennung",
                    "$ref " + inQuotes(ref) + ": no schema has this identifier");
            loc = it->second;
        }
        // The node applies the target's own $id itself.
        target = nodeFor(loc.value, loc.doc, loc.outer, kNone, loc.pointer);
        return true;
    }

    bool Compiler::compileNode(const Work& w)
    {
        const Value& v = *w.value;
        std::vector<Op> ops;
        if (v.isBool()) {
            if (!v.toBool()) {
                Op op;
                op.code = OpCode::False;
                p.sites.push_back({ w.node, "", "" });
                op.site = static_cast<uint32_t>(p.sites.size() - 1);
                ops.push_back(op);
                p.nodes[w.node].alwaysFalse = true;
            }
        } else if (!v.isObject()) {
            return fail(p.nodePath(w.node), "Ein Schema muss ein Objekt oder ein Wahrheitswert sein",
                "A schema must be an object or a boolean");
        } else if (const Value* ref = v.find("$ref")) {
            // Beside $ref every other keyword is void.
            if (!ref->isString())
                return fail(refPath(w.node), "„$ref“ muss eine Zeichenkette sein", "\"$ref\" must be a string");
            uint32_t target = kNone;
            if (!resolveRef(std::string(ref->str()), w.base, w.node, target))
                return false;
            Op op;
            op.code = OpCode::Ref;
            p.sites.push_back({ w.node, "$ref", "" });
            op.site = static_cast<uint32_t>(p.sites.size() - 1);
            op.a = target;
            ops.push_back(op);
        } else {
            NodeBuilder b(*this, w.node, w.doc, baseInside(v, w.base));
            for (uint32_t i = 0; i < v.size(); ++i) {
                const std::string_view name = v.keyAt(i).str();
                const KeywordRule* r = rule(name);
                if (!r || !r->compile)
                    continue;
                b.keyword = name;
                if (!r->compile(b, v.at(i)))
                    return false;
            }
            if (!b.finish())
                return false;
            ops = std::move(b.ops);
        }
        std::stable_sort(ops.begin(), ops.end(), [](const Op& a, const Op& b) { return a.code < b.code; });
        Node& n = p.nodes[w.node];
        n.firstOp = static_cast<uint32_t>(p.ops.size());
        n.opCount = static_cast<uint32_t>(ops.size());
        for (const Op& op : ops) {
            if (op.code == OpCode::Members)
                n.scratchWords = p.members[op.a].words;
            if (op.code > kLastCheck)
                n.checksOnly = false;
            if (op.code >= kFirstSameValue)
                n.scalarChecksOnly = false;
        }
        p.ops.insert(p.ops.end(), ops.begin(), ops.end());
        return true;
    }

    // The subschemas a node applies to the very value it checks.
    void sameValueTargets(const Program& p, uint32_t node, std::vector<uint32_t>& out)
    {
        out.clear();
        const Node& n = p.nodes[node];
        for (uint32_t i = n.firstOp; i < n.firstOp + n.opCount; ++i) {
            const Op& op = p.ops[i];
            switch (op.code) {
            case OpCode::Ref:
            case OpCode::Not:
                out.push_back(op.a);
                break;
            case OpCode::AllOf:
            case OpCode::AnyOf:
            case OpCode::OneOf:
                out.insert(out.end(), p.lists.begin() + op.a, p.lists.begin() + op.a + op.b);
                break;
            case OpCode::IfThenElse:
                for (uint32_t t : { op.a, op.b, op.c })
                    if (t != kNone)
                        out.push_back(t);
                break;
            case OpCode::Members:
                for (const auto& d : p.members[op.a].dependencies)
                    if (d.node != kNone)
                        out.push_back(d.node);
                break;
            default:
                break;
            }
        }
    }

    // A chain of subschemas over the same value that returns to where it started would never
    // end: such a schema is refused (depth-first search with an explicit stack).
    bool Compiler::checkCycles()
    {
        const size_t count = p.nodes.size();
        std::vector<uint32_t> offsets(count + 1, 0), targets, scratch;
        for (uint32_t n = 0; n < count; ++n) {
            sameValueTargets(p, n, scratch);
            targets.insert(targets.end(), scratch.begin(), scratch.end());
            offsets[n + 1] = static_cast<uint32_t>(targets.size());
        }
        std::vector<uint8_t> state(count, 0); // 0 new, 1 on the stack, 2 done
        std::vector<std::pair<uint32_t, uint32_t>> stack; // node, next edge
        for (uint32_t start = 0; start < count; ++start) {
            if (state[start])
                continue;
            stack.push_back({ start, offsets[start] });
            state[start] = 1;
            while (!stack.empty()) {
                auto& [node, edge] = stack.back();
                if (edge == offsets[node + 1]) {
                    state[node] = 2;
                    stack.pop_back();
                    continue;
                }
                const uint32_t next = targets[edge++];
                if (state[next] == 0) {
                    state[next] = 1;
                    stack.push_back({ next, offsets[next] });
                } else if (state[next] == 1) {
                    std::string chain;
                    size_t from = stack.size();
                    while (from > 0 && stack[from - 1].first != next)
                        --from;
                    for (size_t i = from - 1; i < stack.size(); ++i) {
                        chain += "#" + p.nodePath(stack[i].first);
                        chain += " → ";
                    }
                    chain += "#" + p.nodePath(next);
                    return fail(p.nodePath(next), "Zyklische Verweise ohne Schritt in das Dokument: " + chain,
                        "Cyclic references that never step into the document: " + chain);
                }
            }
        }
        return true;
    }

    // A node that is only a $ref is replaced by its target wherever it is used, so that the
    // validator does not pass through it.
    void Compiler::shortCutRefs()
    {
        auto follow = [&](uint32_t n) {
            if (n == kNone)
                return n;
            while (p.nodes[n].opCount == 1 && p.ops[p.nodes[n].firstOp].code == OpCode::Ref)
                n = p.ops[p.nodes[n].firstOp].a;
            return n;
        };
        for (Op& op : p.ops) {
            switch (op.code) {
            case OpCode::Ref:
            case OpCode::Not:
            case OpCode::Items:
            case OpCode::Contains:
            case OpCode::PropertyNames:
                op.a = follow(op.a);
                break;
            case OpCode::IfThenElse:
                op.a = follow(op.a);
                op.b = follow(op.b);
                op.c = follow(op.c);
                break;
            case OpCode::TupleItems:
                op.c = follow(op.c);
                break;
            default:
                break;
            }
        }
        for (uint32_t& n : p.lists)
            n = follow(n);
        for (MemberTable& t : p.members) {
            for (uint32_t& n : t.schemas)
                n = follow(n);
            for (auto& pattern : t.patterns)
                pattern.node = follow(pattern.node);
            t.additional = follow(t.additional);
            for (auto& d : t.dependencies)
                d.node = follow(d.node);
        }
        p.root = follow(p.root);
    }

    bool Compiler::run(const Value& schema)
    {
        p.regex = opts.regex ? opts.regex : regexServices();
        const std::string baseUri(schemauri::stripFragment(schemauri::resolve(opts.baseUri, "")));
        addDocument(schema, baseUri);
        const Value* root = &p.docs.front().root;
        if (!isSchemaValue(*root))
            return fail("", "Ein Schema muss ein Objekt oder ein Wahrheitswert sein",
                "A schema must be an object or a boolean");
        p.root = nodeFor(root, 0, ids[baseUri].outer, kNone, "");
        while (!work.empty()) {
            const Work w = work.back();
            work.pop_back();
            if (!compileNode(w))
                return false;
        }
        if (!checkCycles())
            return false;
        shortCutRefs();
        return true;
    }

    enum class DialectCheck { Plain, MetaSchema, Unsupported };

    DialectCheck dialectOf(const Value& schema)
    {
        const Value* s = schema.isObject() ? schema.find("$schema") : nullptr;
        if (!s || !s->isString())
            return DialectCheck::Plain;
        std::string uri(schemauri::stripFragment(s->str()));
        if (uri.starts_with("https://"))
            uri.erase(4, 1);
        if (uri == kDraft07Uri)
            return DialectCheck::MetaSchema;
        if (uri == "http://json-schema.org/draft-06/schema" || uri == "http://json-schema.org/draft-04/schema")
            return DialectCheck::Plain;
        return DialectCheck::Unsupported;
    }

    SchemaCompilation compileChecked(const Value& schema, const SchemaOptions& options, bool checkDialect);

    // The meta-schema, compiled once per process.
    const SchemaValidator* metaValidator()
    {
        static const std::shared_ptr<const SchemaValidator> meta = [] {
            auto parsed = parseJson(draft07MetaSchema());
            SchemaOptions options;
            options.baseUri = kDraft07Uri;
            return compileChecked(parsed.value(), options, false).validator;
        }();
        return meta.get();
    }

} // namespace

SchemaValidator::SchemaValidator(std::unique_ptr<Program> program)
    : m_program(std::move(program))
{
}

SchemaValidator::~SchemaValidator() = default;

namespace {
    SchemaCompilation compileChecked(const Value& schema, const SchemaOptions& options, bool checkDialect)
    {
        SchemaCompilation result;
        const DialectCheck dialect = checkDialect ? dialectOf(schema) : DialectCheck::Plain;
        if (dialect == DialectCheck::Unsupported) {
            const std::string uri(schema.find("$schema")->str());
            result.problem
                = { "/$schema", "Nicht unterstützte Schema-Version: " + uri, "Unsupported schema version: " + uri };
            return result;
        }
        auto program = std::make_unique<SchemaValidator::Program>();
        Compiler compiler(*program, options);
        if (!compiler.run(schema)) {
            result.problem = std::move(compiler.problem);
            return result;
        }
        // What the compiler accepts can still break the meta-schema's finer rules (types
        // listed twice, names repeated in "required").
        if (dialect == DialectCheck::MetaSchema) {
            ValidateOptions check;
            check.maxErrors = 1;
            ValidationResult r = metaValidator()->validate(schema, check);
            if (!r.valid() && !r.errors.empty()) {
                const SchemaViolation& e = r.errors.front();
                result.problem
                    = { e.instancePath, "Das Schema entspricht nicht dem Draft-07-Metaschema: " + e.messageDe,
                          "The schema does not conform to the draft-07 meta-schema: " + e.messageEn };
                return result;
            }
        }
        result.validator = std::shared_ptr<const SchemaValidator>(new SchemaValidator(std::move(program)));
        return result;
    }
} // namespace

SchemaCompilation SchemaValidator::compile(const Value& schema, const SchemaOptions& options)
{
    return compileChecked(schema, options, true);
}

SchemaCompilation SchemaValidator::compileFile(const std::string& path, const SchemaOptions& options)
{
    auto loaded = loadDocument(path);
    if (!loaded) {
        SchemaCompilation result;
        result.problem = { "", "Schema-Datei kann nicht gelesen werden: " + path + " (" + loaded.error().message + ")",
            "Schema file cannot be read: " + path + " (" + loaded.error().message + ")" };
        return result;
    }
    SchemaOptions withBase = options;
    if (withBase.baseUri.empty())
        withBase.baseUri = fileUri(path);
    return compile(loaded.value().data, withBase);
}

std::string fileUri(const std::string& path)
{
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    const std::string text = ec ? path : absolute.lexically_normal().string();
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || std::string_view("-._~/!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
        if (plain)
            out += static_cast<char>(c);
        else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

Result<Value> loadSchemaDocument(const std::string& uri)
{
    const schemauri::UriParts parts = schemauri::split(uri);
    std::string path;
    if (!parts.scheme)
        path = schemauri::percentDecode(parts.path);
    else if (*parts.scheme == "file"
        && (!parts.authority || parts.authority->empty() || *parts.authority == "localhost"))
        path = schemauri::percentDecode(parts.path);
    else
        return Error { "Nur lokale Dateien können geladen werden: " + uri };
    auto loaded = loadDocument(path);
    if (!loaded)
        return Error { loaded.error().message };
    return std::move(loaded.value().data);
}

} // namespace voxtrel::core
