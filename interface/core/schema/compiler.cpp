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
#include <iterator>
#include <map>
#include <mutex>
#include <span>
#include <unordered_map>

namespace voxtrel::core {

using namespace schemaprog;

namespace schemaprog {
    // Escapes one name for a JSON pointer: "a/b~c" becomes "a~1b~0c". The name is read in a single
    // pass, so a "~" written by the escaping is not escaped again. Callers add the "/" between
    // tokens themselves, and text that is already escaped must not pass through here twice.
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

// NodeBuilder::finish places the names in their buckets with this hash, so a lookup has to use the
// very same function. Bytes are taken as unsigned char to give the same result where plain char is
// signed.
uint64_t MemberTable::hash(std::string_view name)
{
    // FNV-1a: member names are short.
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : name) {
        h ^= c;
        h *= 1099511628211ull;
    }
    // The table picks a bucket from the low bits, so the high bits are folded down into them.
    return h ^ (h >> 29);
}

// Builds the pointer of a node by climbing to the node without a parent and joining the segments
// in reverse. For segments "", "/properties/a" and "/items" from the top down the result is
// "/properties/a/items". A node first reached through a reference has no parent and carries its
// full pointer as its segment. Documents other than the first are prefixed with their URI and "#".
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

// The pointer of the keyword an operation came from. The keyword is escaped here, but the tail was
// escaped when the site was recorded and is appended as it is: node "/properties/a", keyword
// "dependencies" and tail "x~1y" give "/properties/a/dependencies/x~1y".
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

    // The vocabularies of 2019-09 and 2020-12 (2019-09 has the unevaluated keywords in its
    // applicator vocabulary). The older dialects have all of them.
    enum Vocab : uint8_t {
        VCore = 1,
        VApplicator = 2,
        VUnevaluated = 4,
        VValidation = 8,
        VFormat = 16, // format as an annotation (or as the options say)
        VFormatAssertion = 32, // format always asserted
        VContent = 64,
    };
    // VFormatAssertion is left out on purpose of the default set: formats are then checked only if
    // the options ask for it, or if a meta-schema lists the format-assertion vocabulary.
    constexpr uint8_t kAllVocabularies = VCore | VApplicator | VUnevaluated | VValidation | VFormat | VContent;

    // The rules a schema object is read by.
    struct Ctx {
        SchemaDialect dialect = SchemaDialect::Draft07;
        uint8_t vocab = kAllVocabularies;
        // Compares enumerators, so the dialects have to be declared from oldest to newest.
        bool modern() const { return dialect >= SchemaDialect::Draft2019_09; }
        // The member that names a schema's URI.
        std::string_view idKey() const { return dialect == SchemaDialect::Draft04 ? "id" : "$id"; }
    };

    // Dialect masks of the keyword rules.
    constexpr uint8_t D4 = 1, D6 = 2, D7 = 4, D19 = 8, D20 = 16;
    // These masks are matched in Compiler::rule against 1 shifted by the dialect's enumerator. The
    // bits above must therefore follow the order of SchemaDialect.
    constexpr uint8_t kAll = D4 | D6 | D7 | D19 | D20;
    constexpr uint8_t kFrom6 = D6 | D7 | D19 | D20;
    constexpr uint8_t kFrom7 = D7 | D19 | D20;
    constexpr uint8_t kFrom19 = D19 | D20;
    constexpr uint8_t kUpTo7 = D4 | D6 | D7;
    constexpr uint8_t kUpTo19 = D4 | D6 | D7 | D19;

    // One row of the keyword table. A keyword may have several rows when its meaning changed, such
    // as "maximum" for draft-04 and for the later drafts. The dialect masks of such rows must not
    // overlap, because the first match is taken.
    struct KeywordRule {
        std::string_view name;
        Shape shape;
        CompileFn compile; // nullptr: nothing to run (annotations, definitions)
        uint8_t dialects = kAll;
        uint8_t vocab = VCore;
    };

    // A place in a loaded document, as found by an identifier or a pointer. It holds the base URI
    // on both sides of the value's own $id: `base` serves to go further inside, while `outer` and
    // `ctx` are what nodeFor needs, because compileNode applies the value's $id and $schema
    // itself.
    struct Location {
        uint32_t doc = 0;
        const Value* value = nullptr;
        uint32_t base = 0; // base URI in effect inside the value (after its own $id)
        std::string pointer; // escaped, from the document's root
        uint32_t outer = 0; // base URI around the value (before its own $id)
        Ctx ctx; // the rules around the value (before its own $schema)
    };

    // A node that has its number but no operations yet. `base` and `ctx` are those around the
    // value, before its own $id and $schema take effect.
    struct Work {
        uint32_t node;
        const Value* value;
        uint32_t doc;
        uint32_t base;
        Ctx ctx;
    };

    // A $dynamicAnchor (or 2019-09's $recursiveAnchor: true) in a loaded document.
    struct DynamicAnchor {
        uint32_t resource;
        std::string name;
        Location where;
    };
    // The anchor name that stands for $recursiveAnchor (anchor names cannot hold "#").
    const std::string kRecursiveAnchor = "#recursive";

    std::string inQuotes(std::string_view s)
    {
        std::string out = "\"";
        out += s;
        out += '"';
        return out;
    }

    // Judges the number, not its spelling: 3.0 is accepted, 2.5 and -1 are not, and NaN fails the
    // first comparison.
    bool isNonNegativeInteger(const Value& v)
    {
        if (!v.isNumber())
            return false;
        const double d = v.toNumber();
        return d >= 0 && d == std::floor(d);
    }

    bool isSchemaValue(const Value& v) { return v.isObject() || v.isBool(); }

    // The keyword table: what each keyword's operand holds, how it compiles, in which
    // dialects and with which vocabulary.
    std::span<const KeywordRule> keywordRules();

    // The dialect a $schema value names, if it is one of the five.
    std::optional<Ctx> knownDialect(const Value& schema)
    {
        const Value* s = schema.isObject() ? schema.find("$schema") : nullptr;
        if (!s || !s->isString())
            return std::nullopt;
        if (auto d = dialectOfUri(s->str()))
            return Ctx { *d, kAllVocabularies };
        return std::nullopt;
    }

    // Turns a schema into a Program. addDocument registers the identifiers of a document, nodeFor
    // hands out node numbers and queues the work, and drain compiles the queue, during which
    // references may bring in more documents. Only when the graph is complete do the cycle check,
    // the reference short cuts and the collector marks run over it. Failures go through fail(),
    // which fills `problem`, and a false result passes straight up to run().
    class Compiler {
    public:
        Compiler(Program& program, const SchemaOptions& options, Ctx rootCtx)
            : p(program)
            , opts(options)
            , rules(keywordRules())
            , root(rootCtx)
        {
        }

        bool run(const Value& schema);

        SchemaProblem problem;
        Program& p;
        const SchemaOptions& opts;
        std::span<const KeywordRule> rules;
        Ctx root;
        // The base URIs in use, each stored once. Their index here identifies a schema resource,
        // both in the nodes and in the keys of the dynamic anchors.
        std::vector<std::string> bases;
        std::unordered_map<std::string, uint32_t> baseIndex;
        // Absolute URIs of documents, $id resources and anchors, the last with their "#name".
        // Entries are added with try_emplace, so the first schema to claim an identifier keeps it.
        std::unordered_map<std::string, Location> ids;
        // Node numbers by the address of the schema value. This is what makes recursion finite: a
        // "$ref" to "#" finds the root's node already there and queues nothing. The key is an
        // address inside the stored documents, so a copy of a value would count as a different
        // schema.
        std::unordered_map<const Value*, uint32_t> memo;
        std::vector<Work> work;
        std::unordered_map<std::string, uint32_t> regexIndex;
        std::vector<DynamicAnchor> dynamicAnchors;
        std::unordered_map<std::string, uint32_t> anchorNameIndex;
        // Set when a reference has to be decided during validation. It turns on the compiling of
        // the dynamic anchors and turns off the short cuts.
        bool hasDynamicRefs = false;

        // Finds the row for a keyword under the given rules, or null when the dialect or its
        // vocabularies do not have it; such a member is then ignored like any unknown one. Draft07
        // has to yield bit 4, the value of D7.
        const KeywordRule* rule(std::string_view name, Ctx ctx) const
        {
            const uint8_t dialect = uint8_t(1u << static_cast<unsigned>(ctx.dialect));
            for (const KeywordRule& r : rules)
                if ((r.dialects & dialect) && (r.vocab & ctx.vocab) && r.name == name)
                    return &r;
            return nullptr;
        }

        // Gives anchor names small numbers, so that a name and a resource fit together into one
        // 64-bit key. The new number is the size before the push and thus the position the name
        // gets.
        uint32_t anchorName(const std::string& name)
        {
            auto [it, added] = anchorNameIndex.try_emplace(name, static_cast<uint32_t>(p.anchorNames.size()));
            if (added)
                p.anchorNames.push_back(name);
            return it->second;
        }

        // The false result lets callers write `return fail(...)`. Functions that return a node or
        // an index give kNone instead once this has been called.
        bool fail(std::string path, std::string de, std::string en)
        {
            problem = { std::move(path), std::move(de), std::move(en) };
            return false;
        }

        // Equal URIs get equal numbers, so whether an $id opened a new resource can be told by
        // comparing two integers.
        uint32_t internBase(std::string uri)
        {
            auto [it, added] = baseIndex.try_emplace(uri, static_cast<uint32_t>(bases.size()));
            if (added)
                bases.push_back(std::move(uri));
            return it->second;
        }

        // The base inside a schema object at `base`: its $id applied, unless (up to draft-07)
        // a $ref makes the object's other keywords void. Up to draft-07 an $id with a
        // fragment names a plain-name anchor (`anchor`); later dialects have $anchor.
        uint32_t baseInside(const Value& v, uint32_t base, Ctx ctx, std::string* anchor = nullptr)
        {
            if (!v.isObject() || (!ctx.modern() && v.find("$ref")))
                return base;
            const Value* id = v.find(ctx.idKey());
            if (!id || !id->isString())
                return base;
            const std::string resolved = schemauri::resolve(bases[base], id->str());
            std::string_view fragment;
            const std::string_view whole = schemauri::stripFragment(resolved, &fragment);
            // With "$id": "#foo" the resolved URI is the current base plus "#foo". Without its
            // fragment it is the old base again, so the base stays the same and only the anchor is
            // reported.
            if (anchor && !fragment.empty() && !ctx.modern())
                *anchor = resolved;
            return internBase(std::string(whole));
        }

        // The rules inside a schema object: a schema resource (an object with its own $id)
        // may name another dialect with $schema.
        Ctx ctxInside(const Value& v, Ctx ctx) const
        {
            if (!v.isObject() || !v.find("$schema"))
                return ctx;
            // The id member is looked up by the outer dialect's name for it, "id" for draft-04 and
            // "$id" otherwise. A $schema in a subschema without such a member has no effect.
            const Value* id = v.find(ctx.idKey());
            if (!id || !id->isString())
                return ctx;
            // An unknown $schema in an embedded resource is not an error here; the surrounding
            // rules stay in force.
            if (auto known = knownDialect(v))
                return *known;
            return ctx;
        }

        void addDocument(Value root, const std::string& uri, Ctx ctx);
        bool locate(const std::string& uri, Location& out, uint32_t fromNode, Ctx ctx);
        bool walkPointer(Location& loc, std::string_view pointer, const std::string& ref, uint32_t fromNode,
            std::string_view keyword);
        bool resolveRef(const std::string& ref, uint32_t base, uint32_t fromNode, Ctx ctx, uint32_t& target,
            Location* where = nullptr, std::string_view keyword = "$ref");
        // Where a $ref problem is reported: written out only when there is one.
        std::string refPath(uint32_t node, std::string_view keyword = "$ref") const
        {
            // The failure paths of references pass their own keyword, so that a $dynamicRef is not
            // reported as a $ref.
            std::string out = p.nodePath(node) + "/";
            appendPointerToken(out, keyword);
            return out;
        }

        uint32_t nodeFor(const Value* v, uint32_t doc, uint32_t base, Ctx ctx, uint32_t parent, std::string segment)
        {
            // The first caller settles a node's parent, segment, base and rules; what later
            // callers pass is ignored. The path in messages is therefore the one by which the
            // schema was first reached.
            if (auto it = memo.find(v); it != memo.end())
                return it->second;
            // The number is valid at once, although the operations follow when the work item is
            // taken from the queue. This allows references forward and back to schemas still being
            // compiled.
            const uint32_t id = static_cast<uint32_t>(p.nodes.size());
            Node n;
            n.parent = parent;
            n.doc = doc;
            n.segment = std::move(segment);
            p.nodes.push_back(std::move(n));
            memo.emplace(v, id);
            work.push_back({ id, v, doc, base, ctx });
            return id;
        }

        // `path` gives where the pattern is, for a problem report.
        template <typename PathFn> uint32_t regex(std::string_view pattern, PathFn&& path)
        {
            // A pattern used in several places is compiled once and shared by its index.
            if (auto it = regexIndex.find(std::string(pattern)); it != regexIndex.end())
                return it->second;
            // The lack of a service is noticed only at the first pattern, so schemas without
            // patterns compile without one.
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
        bool drain();
        bool compileDynamicAnchors();
        bool checkCycles();
        void shortCutRefs();
        void markCollectors();
    };

    // One schema object being compiled: its operations and the operands of the keywords
    // that work together (items with additionalItems, if/then/else, the object keywords).
    struct NodeBuilder {
        // Filled in two steps. Keywords that stand alone emit their operation at once, while those
        // that depend on neighbours only store a pointer to their operand, because members of an
        // object may come in any order. finish() then combines the stored ones.
        NodeBuilder(Compiler& compiler, uint32_t id, uint32_t document, uint32_t baseUri, Ctx rules, const Value& v)
            : c(compiler)
            , node(id)
            , doc(document)
            , base(baseUri)
            , ctx(rules)
            , self(v)
        {
        }

        Compiler& c;
        uint32_t node;
        uint32_t doc;
        uint32_t base;
        Ctx ctx;
        // The whole schema object, for keywords that must look at a sibling while being compiled,
        // as the draft-04 bounds do.
        const Value& self;
        std::vector<Op> ops;
        const Value* items = nullptr;
        const Value* additionalItems = nullptr;
        const Value* prefixItems = nullptr;
        const Value* contains = nullptr;
        const Value* minContains = nullptr;
        const Value* maxContains = nullptr;
        const Value* dependentRequired = nullptr;
        const Value* dependentSchemas = nullptr;
        const Value* ifSchema = nullptr;
        const Value* thenSchema = nullptr;
        const Value* elseSchema = nullptr;
        const Value* properties = nullptr;
        const Value* patternProperties = nullptr;
        const Value* additionalProperties = nullptr;
        const Value* required = nullptr;
        const Value* dependencies = nullptr;
        // fail(), path() and emit() read this, so it has to be set before they are called.
        // compileNode sets it for the table's functions, and finish() sets it again for each group
        // it handles.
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

        // Puts the quoted keyword in front of both texts, so callers pass just the rest of the
        // sentence. `tail` extends the reported path to an entry inside the operand and has to be
        // escaped already.
        bool fail(std::string_view de, std::string_view en, std::string_view tail = {})
        {
            return c.fail(path(tail), "„" + std::string(keyword) + "“ " + std::string(de),
                inQuotes(keyword) + " " + std::string(en));
        }

        // Records a place in the schema as node, keyword and tail. The text of the path is put
        // together later by sitePath, so compiling does not build a string for places that cause
        // no error.
        uint32_t site(std::string_view kw, std::string tail = {})
        {
            c.p.sites.push_back({ node, std::string(kw), std::move(tail) });
            return static_cast<uint32_t>(c.p.sites.size() - 1);
        }

        // Appends an operation with a fresh site for the current keyword. What a, b, c, number and
        // mask mean depends on the opcode; unused references stay kNone.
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
            // The child receives the base and rules that hold inside this object, that is after
            // its own $id and $schema. `tail` has to be escaped by the caller; for "properties"
            // and the name "a/b" the segment becomes "/properties/a~1b".
            std::string segment = "/";
            appendPointerToken(segment, kw);
            if (!tail.empty()) {
                segment += '/';
                segment += tail;
            }
            return c.nodeFor(&v, doc, base, ctx, node, std::move(segment));
        }

        // Numeric operands are kept twice: in the form schemanum makes of them, reached by this
        // index, and as a double in the operation itself.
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
            // The entries are checked before the first node is created, so a bad entry leaves no
            // half-made list.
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
            // A list is a run of consecutive entries in the shared array. With 5 entries stored
            // before, an allOf of three schemas gets offset 5 and count 3.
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
        // "number" sets the integer bit as well, so a value classed as an integer also satisfies
        // "number", while "integer" alone does not admit other numbers.
        static constexpr std::pair<std::string_view, uint8_t> kTypes[]
            = { { "null", TNull }, { "boolean", TBoolean }, { "integer", TInteger }, { "number", TNumber | TInteger },
                  { "string", TString }, { "array", TArray }, { "object", TObject } };
        auto bitOf = [](std::string_view name) -> uint8_t {
            for (auto& [n, bit] : kTypes)
                if (n == name)
                    return bit;
            return 0;
        };
        // Zero stands for a bad operand: an unknown name, an empty array or a non-string entry all
        // end there. A list combines its bits, so ["string", "null"] admits both.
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
        // The allowed values lie next to each other in the shared constants, and the operation
        // holds the first index and the count. An empty enum is accepted with count 0.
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

    // Used for the four limits from draft-06 on, where the exclusive ones are numbers of their
    // own. The draft-04 form is handled by compileBound04.
    template <OpCode code> bool compileBound(NodeBuilder& b, const Value& v)
    {
        if (!v.isNumber())
            return b.fail("muss eine Zahl sein", "must be a number");
        b.emit(code, b.decimal(v), kNone, kNone, v.toNumber());
        return true;
    }

    bool compileMultipleOf(NodeBuilder& b, const Value& v)
    {
        // Written as a negated comparison so that NaN is refused along with zero and negative
        // numbers.
        if (!v.isNumber() || !(v.toNumber() > 0))
            return b.fail("muss eine Zahl größer als 0 sein", "must be a number greater than 0");
        b.emit(OpCode::MultipleOf, b.decimal(v), kNone, kNone, v.toNumber());
        return true;
    }

    // The limit travels in the operation's `number` as a double, so a large count is not cut down
    // to 32 bits here.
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
        // regex() has already recorded the problem when it returns kNone, so nothing is added
        // here.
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
        // The operand's type is checked even when formats are annotations. An operation is emitted
        // only if the options assert formats or the vocabulary in effect demands it.
        if (!b.c.opts.assertFormats && !(b.ctx.vocab & VFormatAssertion))
            return true;
        // A format name that is not known is accepted without a check. The format itself travels
        // in the operation's mask field.
        if (auto f = schemaformat::byName(v.str()))
            b.emit(OpCode::Format, kNone, kNone, kNone, 0, static_cast<uint8_t>(*f));
        return true;
    }

    // For keywords whose text is used elsewhere or not at all: $id is read by addDocument and
    // baseInside, and $comment has no effect. Here only the type is checked.
    bool compileString(NodeBuilder& b, const Value& v)
    {
        return v.isString() || b.fail("muss eine Zeichenkette sein", "must be a string");
    }

    // Schemas under "definitions" and "$defs" are not compiled from here. They get a node only
    // when something refers to them, so an unused definition costs nothing and its content is not
    // looked at by the compiler.
    bool compileObjectOperand(NodeBuilder& b, const Value& v)
    {
        return v.isObject() || b.fail("muss ein Objekt sein", "must be an object");
    }

    bool compileUniqueItems(NodeBuilder& b, const Value& v)
    {
        if (!v.isBool())
            return b.fail("muss true oder false sein", "must be true or false");
        // `false` states the default, so no operation is needed.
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

    // Shared by allOf, anyOf and oneOf, which differ in their opcode alone; the subschemas are
    // found through the offset and count of the list.
    template <OpCode code> bool compileSchemaList(NodeBuilder& b, const Value& v)
    {
        uint32_t offset = 0, count = 0;
        if (!b.schemaList(v, offset, count))
            return false;
        b.emit(code, offset, count);
        return true;
    }

    // Up to 2019-09 the operand may be one schema or an array. What it means depends on
    // additionalItems beside it, so finish() decides, and there the entries of an array are
    // checked as well.
    bool compileItems(NodeBuilder& b, const Value& v)
    {
        if (!isSchemaValue(v) && !v.isArray())
            return b.fail("muss ein Schema oder ein Array von Schemas sein", "must be a schema or an array of schemas");
        b.items = &v;
        return true;
    }

    // Checks the operand while the keyword is known for the message, then leaves it to finish().
    // The stored pointer refers to the document, which outlives the builder.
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

    // The members are checked here, so finish() can create their nodes without looking at the
    // types again. A bad member is reported at its own escaped path.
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

    // Repeated names pass this check and are dropped in finish().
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
            // An array lists the names that must also be present, while a schema applies to the
            // whole object. The strings in an array are checked here so that finish() can use them
            // directly.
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

    // draft-04: exclusiveMaximum and exclusiveMinimum are flags that make maximum and
    // minimum exclusive.
    template <OpCode code, OpCode exclusive> bool compileBound04(NodeBuilder& b, const Value& v)
    {
        if (!v.isNumber())
            return b.fail("muss eine Zahl sein", "must be a number");
        // { "maximum": 5, "exclusiveMaximum": true } becomes one ExclusiveMaximum operation with
        // 5. A flag without its bound emits nothing, and one that is not a boolean counts as false
        // here but is refused by compileFlag when its own turn comes.
        const Value* flag = b.self.find(code == OpCode::Maximum ? "exclusiveMaximum" : "exclusiveMinimum");
        const bool isExclusive = flag && flag->isBool() && flag->toBool();
        b.emit(isExclusive ? exclusive : code, b.decimal(v), kNone, kNone, v.toNumber());
        return true;
    }

    bool compileFlag(NodeBuilder& b, const Value& v)
    {
        return v.isBool() || b.fail("muss true oder false sein", "must be true or false");
    }

    // From 2020-12 on, "items" takes a single schema for the elements after prefixItems; an array
    // is refused because its old role went to prefixItems.
    bool compileItems2020(NodeBuilder& b, const Value& v) { return compileSchemaLater(b, v, b.items); }

    bool compilePrefixItems(NodeBuilder& b, const Value& v)
    {
        // The entries themselves are checked by schemaList in finish().
        if (!v.isArray() || v.size() == 0)
            return b.fail("muss ein nicht leeres Array von Schemas sein", "must be a non-empty array of schemas");
        b.prefixItems = &v;
        return true;
    }

    bool compileContains(NodeBuilder& b, const Value& v) { return compileSchemaLater(b, v, b.contains); }

    // Both counts modify "contains". Without that keyword they are still checked for their type
    // but have no effect.
    bool compileContainsCount(NodeBuilder& b, const Value& v)
    {
        if (!isNonNegativeInteger(v))
            return b.fail("muss eine nicht negative ganze Zahl sein", "must be a non-negative integer");
        (b.keyword == "minContains" ? b.minContains : b.maxContains) = &v;
        return true;
    }

    bool compileDependentRequired(NodeBuilder& b, const Value& v)
    {
        if (!v.isObject())
            return b.fail("muss ein Objekt sein", "must be an object");
        // Every entry has to be an array of names; finish() relies on that when it turns the names
        // into slots.
        for (uint32_t i = 0; i < v.size(); ++i) {
            bool ok = v.at(i).isArray();
            for (const Value& e : v.at(i).elements())
                ok = ok && e.isString();
            if (!ok) {
                std::string tail;
                appendPointerToken(tail, v.keyAt(i).str());
                return b.c.fail(b.path(tail),
                    "„dependentRequired“: " + inQuotes(v.keyAt(i).str()) + " muss ein Array von Zeichenketten sein",
                    "\"dependentRequired\": " + inQuotes(v.keyAt(i).str()) + " must be an array of strings");
            }
        }
        b.dependentRequired = &v;
        return true;
    }

    bool compileDependentSchemas(NodeBuilder& b, const Value& v) { return compileSchemaMap(b, v, b.dependentSchemas); }

    // $ref beside other keywords (2019-09 and later), resolved against the object's own $id.
    bool compileRef(NodeBuilder& b, const Value& v)
    {
        if (!v.isString())
            return b.fail("muss eine Zeichenkette sein", "must be a string");
        // The target may be a node that is not compiled yet; its number is all the operation
        // needs.
        uint32_t target = kNone;
        if (!b.c.resolveRef(std::string(v.str()), b.base, b.node, b.ctx, target))
            return false;
        b.emit(OpCode::Ref, target);
        return true;
    }

    // $dynamicRef: like $ref, unless its target is a $dynamicAnchor of the fragment's name;
    // then the outermost schema resource being evaluated that has such an anchor wins.
    bool compileDynamicRef(NodeBuilder& b, const Value& v)
    {
        if (!v.isString())
            return b.fail("muss eine Zeichenkette sein", "must be a string");
        uint32_t target = kNone;
        Location where;
        if (!b.c.resolveRef(std::string(v.str()), b.base, b.node, b.ctx, target, &where, b.keyword))
            return false;
        std::string_view fragment;
        schemauri::stripFragment(v.str(), &fragment);
        const std::string name = schemauri::percentDecode(fragment);
        const Value* anchor = where.value->isObject() ? where.value->find("$dynamicAnchor") : nullptr;
        // Three things must hold for a dynamic lookup: the fragment is a plain name rather than a
        // pointer, the schema it leads to has a $dynamicAnchor, and that anchor has the same name.
        // For "#node" the target must say "$dynamicAnchor": "node"; reached through an ordinary
        // $anchor, the reference stays static.
        if (!name.empty() && name[0] != '/' && anchor && anchor->isString() && anchor->str() == name) {
            b.c.hasDynamicRefs = true;
            // The static target is passed along with the anchor's number, so there is a place to
            // go when no resource being evaluated offers the anchor.
            b.emit(OpCode::DynamicRef, target, b.c.anchorName(name));
        } else {
            b.emit(OpCode::Ref, target);
        }
        return true;
    }

    // $recursiveRef (2019-09): like $ref, unless its target has $recursiveAnchor: true; then
    // the outermost schema resource being evaluated with $recursiveAnchor: true wins.
    bool compileRecursiveRef(NodeBuilder& b, const Value& v)
    {
        if (!v.isString())
            return b.fail("muss eine Zeichenkette sein", "must be a string");
        uint32_t target = kNone;
        Location where;
        if (!b.c.resolveRef(std::string(v.str()), b.base, b.node, b.ctx, target, &where, b.keyword))
            return false;
        // Only the target's own flag matters here. A value of false is the same as no
        // $recursiveAnchor and leaves an ordinary reference.
        const Value* anchor = where.value->isObject() ? where.value->find("$recursiveAnchor") : nullptr;
        if (anchor && anchor->isBool() && anchor->toBool()) {
            b.c.hasDynamicRefs = true;
            b.emit(OpCode::DynamicRef, target, b.c.anchorName(kRecursiveAnchor));
        } else {
            b.emit(OpCode::Ref, target);
        }
        return true;
    }

    bool compileAnchor(NodeBuilder& b, const Value& v)
    {
        if (!v.isString() || v.str().empty())
            return b.fail("muss ein Ankername sein", "must be an anchor name");
        return true;
    }

    // Checks the form only. Which vocabularies count is read from the meta-schema in rootRules,
    // not from the schema being compiled.
    bool compileVocabulary(NodeBuilder& b, const Value& v)
    {
        bool ok = v.isObject();
        for (const Value& e : v.elements())
            ok = ok && e.isBool();
        return ok || b.fail("muss ein Objekt aus Wahrheitswerten sein", "must be an object of booleans");
    }

    template <OpCode code> bool compileUnevaluated(NodeBuilder& b, const Value& v)
    {
        if (!b.schemaOperand(v))
            return false;
        b.emit(code, b.child(v, b.keyword));
        return true;
    }

    // Builds the operations for keywords that work together, after the members of the object have
    // been seen. It covers if/then/else, the array keywords, contains with its counts, and finally
    // one Members operation for the object keywords. False means that a problem has been recorded.
    bool NodeBuilder::finish()
    {
        // "then" and "else" have no effect without "if" and are not even turned into nodes.
        if (ifSchema) {
            keyword = "if";
            const uint32_t ifNode = child(*ifSchema, "if");
            const uint32_t thenNode = thenSchema ? child(*thenSchema, "then") : kNone;
            const uint32_t elseNode = elseSchema ? child(*elseSchema, "else") : kNone;
            // From 2019-09 on, a valid `if` alone still passes on what it evaluated.
            if (thenNode != kNone || elseNode != kNone || ctx.modern())
                emit(OpCode::IfThenElse, ifNode, thenNode, elseNode);
        }
        if (prefixItems) {
            // 2020-12: prefixItems, then items for the rest.
            keyword = "prefixItems";
            uint32_t offset = 0, count = 0;
            if (!schemaList(*prefixItems, offset, count))
                return false;
            const uint32_t rest = items ? child(*items, "items") : kNone;
            emit(OpCode::TupleItems, offset, count, rest);
            // This operation has two places to report, one for the leading entries and one for the
            // rest. The second site index is kept in `number`, which has no other use here; a
            // double holds a 32-bit index exactly.
            if (rest != kNone)
                ops.back().number = site("items");
        } else if (items && !items->isArray()) {
            keyword = "items";
            emit(OpCode::Items, child(*items, "items"));
        } else if (items) {
            // Reached only for "items" as an array, which the 2020-12 rule does not let through.
            // "additionalItems" is used in this branch alone; beside a single schema there are no
            // further elements for it to cover.
            keyword = "items";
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
        }
        if (contains) {
            keyword = "contains";
            const uint32_t target = child(*contains, "contains");
            // Without minContains one match is needed; with 0 none is. The cap of 4e9 lies below
            // 2^32, so a limit such as 1e12 becomes 4000000000 instead of overflowing the
            // conversion. kNone stands for no upper limit.
            const uint32_t least = minContains ? static_cast<uint32_t>(std::min(minContains->toNumber(), 4e9)) : 1;
            const uint32_t most = maxContains ? static_cast<uint32_t>(std::min(maxContains->toNumber(), 4e9)) : kNone;
            emit(OpCode::Contains, target, least, most, 0,
                ctx.dialect == SchemaDialect::Draft2020_12 ? kContainsEvaluates : 0);
            // The site made by emit names "contains". With minContains present it is replaced, and
            // maxContains gets a site of its own in `d`.
            if (minContains)
                ops.back().site = site("minContains");
            if (maxContains)
                ops.back().d = site("maxContains");
        }
        // Without object keywords no member table is made, so such a node has no Members
        // operation.
        if (!properties && !patternProperties && !additionalProperties && !required && !dependencies
            && !dependentRequired && !dependentSchemas)
            return true;

        // Holds one slot per member name, shared by the object keywords: a name that is in
        // "properties" and "required" and triggers a dependency has the same slot in each. names
        // and schemas run in parallel, and a slot that "properties" does not mention keeps kNone
        // as its schema.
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
        // Up to 32 names are found by scanning the list. At the first call after that the existing
        // names are copied into the index, and from then on new names go into both, so slot
        // numbers stay the same across the switch.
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
        // The Members operation has one site of its own, taken from the first object keyword
        // handled below. The other keywords keep their sites in the table.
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
                // The key of each member is itself the regular expression. If it does not compile,
                // the problem is reported at that member.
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
            // Three cases have to stay apart: true is present but needs no node, false sets the
            // extra flag, and a schema has a node. Without additionalPresent, true would look the
            // same as a missing keyword.
            t.additionalFalse = additionalProperties->isBool() && !additionalProperties->toBool();
            t.additionalPresent = true;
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
                // Keeps a name that is listed twice from being required twice.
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
                // An array fills `names`, a schema gives a node. The schema true demands nothing,
                // so its entry has neither.
                if (d.isArray()) {
                    for (const Value& name : d.elements())
                        dep.names.push_back(slot(name.str()));
                } else if (!(d.isBool() && d.toBool())) {
                    dep.node = child(d, "dependencies", tail);
                }
                t.dependencies.push_back(std::move(dep));
            }
        }
        // dependentRequired and dependentSchemas produce the same records as "dependencies" does,
        // one with names and the other with a node, so they end up in one list.
        if (dependentRequired) {
            keyword = "dependentRequired";
            for (uint32_t i = 0; i < dependentRequired->size(); ++i) {
                std::string tail;
                appendPointerToken(tail, dependentRequired->keyAt(i).str());
                MemberTable::Dependency dep;
                dep.slot = slot(dependentRequired->keyAt(i).str());
                dep.site = site("dependentRequired", tail);
                if (opSite == kNone)
                    opSite = dep.site;
                for (const Value& name : dependentRequired->at(i).elements())
                    dep.names.push_back(slot(name.str()));
                t.dependencies.push_back(std::move(dep));
            }
        }
        if (dependentSchemas) {
            keyword = "dependentSchemas";
            for (uint32_t i = 0; i < dependentSchemas->size(); ++i) {
                const Value& d = dependentSchemas->at(i);
                std::string tail;
                appendPointerToken(tail, dependentSchemas->keyAt(i).str());
                MemberTable::Dependency dep;
                dep.slot = slot(dependentSchemas->keyAt(i).str());
                dep.site = site("dependentSchemas", tail);
                if (opSite == kNone)
                    opSite = dep.site;
                if (!(d.isBool() && d.toBool()))
                    dep.node = child(d, "dependentSchemas", tail);
                t.dependencies.push_back(std::move(dep));
            }
        }
        // The bucket count is a power of two and at least twice the number of names; 5 names give
        // 4, 8, then 16. The table is thus at most half full, which guarantees the empty bucket
        // that ends the probing loops.
        size_t size = 4;
        while (size < t.names.size() * 2)
            size *= 2;
        t.buckets.assign(size, 0);
        for (uint32_t s = 0; s < t.names.size(); ++s) {
            // Linear probing that wraps around at the end. A bucket holds the slot plus one, since
            // 0 marks an empty bucket.
            size_t i = MemberTable::hash(t.names[s]) & (size - 1);
            while (t.buckets[i])
                i = (i + 1) & (size - 1);
            t.buckets[i] = s + 1;
        }
        // One bit per name in 64-bit words, rounded up: 64 names need 1 word, 65 need 2.
        t.words = static_cast<uint32_t>((t.names.size() + 63) / 64);
        c.p.members.push_back(std::move(t));
        // Built by hand rather than with emit(), which would add another site instead of using the
        // one chosen above.
        Op op;
        op.code = OpCode::Members;
        op.site = opSite;
        op.a = static_cast<uint32_t>(c.p.members.size() - 1);
        ops.push_back(op);
        return true;
    }

    // Shape guides the search for identifiers and the following of pointers, independently of the
    // compile function. "$ref" is listed from 2019-09 on only, because compileNode handles the
    // older form before it consults the table. "$defs" is unknown to the older dialects, so an $id
    // below it is not registered there.
    constexpr KeywordRule kRules[] = {
        { "type", Shape::None, compileType, kAll, VValidation },
        { "enum", Shape::None, compileEnum, kAll, VValidation },
        { "const", Shape::None, compileConst, kFrom6, VValidation },
        { "multipleOf", Shape::None, compileMultipleOf, kAll, VValidation },
        { "maximum", Shape::None, compileBound04<OpCode::Maximum, OpCode::ExclusiveMaximum>, D4, VValidation },
        { "minimum", Shape::None, compileBound04<OpCode::Minimum, OpCode::ExclusiveMinimum>, D4, VValidation },
        { "exclusiveMaximum", Shape::None, compileFlag, D4, VValidation },
        { "exclusiveMinimum", Shape::None, compileFlag, D4, VValidation },
        { "maximum", Shape::None, compileBound<OpCode::Maximum>, kFrom6, VValidation },
        { "exclusiveMaximum", Shape::None, compileBound<OpCode::ExclusiveMaximum>, kFrom6, VValidation },
        { "minimum", Shape::None, compileBound<OpCode::Minimum>, kFrom6, VValidation },
        { "exclusiveMinimum", Shape::None, compileBound<OpCode::ExclusiveMinimum>, kFrom6, VValidation },
        { "maxLength", Shape::None, compileCount<OpCode::MaxLength>, kAll, VValidation },
        { "minLength", Shape::None, compileCount<OpCode::MinLength>, kAll, VValidation },
        { "pattern", Shape::None, compilePattern, kAll, VValidation },
        { "format", Shape::None, compileFormat, kAll, VFormat | VFormatAssertion },
        { "items", Shape::SchemaOrArray, compileItems, kUpTo19, VApplicator },
        { "items", Shape::Schema, compileItems2020, D20, VApplicator },
        { "prefixItems", Shape::SchemaArray, compilePrefixItems, D20, VApplicator },
        { "additionalItems", Shape::Schema, compileAdditionalItems, kUpTo19, VApplicator },
        { "maxItems", Shape::None, compileCount<OpCode::MaxItems>, kAll, VValidation },
        { "minItems", Shape::None, compileCount<OpCode::MinItems>, kAll, VValidation },
        { "uniqueItems", Shape::None, compileUniqueItems, kAll, VValidation },
        { "contains", Shape::Schema, compileContains, kFrom6, VApplicator },
        { "minContains", Shape::None, compileContainsCount, kFrom19, VValidation },
        { "maxContains", Shape::None, compileContainsCount, kFrom19, VValidation },
        { "maxProperties", Shape::None, compileCount<OpCode::MaxProperties>, kAll, VValidation },
        { "minProperties", Shape::None, compileCount<OpCode::MinProperties>, kAll, VValidation },
        { "required", Shape::None, compileRequired, kAll, VValidation },
        { "properties", Shape::SchemaMap, compileProperties, kAll, VApplicator },
        { "patternProperties", Shape::SchemaMap, compilePatternProperties, kAll, VApplicator },
        { "additionalProperties", Shape::Schema, compileAdditionalProperties, kAll, VApplicator },
        { "dependencies", Shape::DependencyMap, compileDependencies, kUpTo7, VApplicator },
        { "dependentRequired", Shape::None, compileDependentRequired, kFrom19, VValidation },
        { "dependentSchemas", Shape::SchemaMap, compileDependentSchemas, kFrom19, VApplicator },
        { "propertyNames", Shape::Schema, compileOneSchema<OpCode::PropertyNames>, kFrom6, VApplicator },
        { "if", Shape::Schema, compileIf, kFrom7, VApplicator },
        { "then", Shape::Schema, compileThen, kFrom7, VApplicator },
        { "else", Shape::Schema, compileElse, kFrom7, VApplicator },
        { "allOf", Shape::SchemaArray, compileSchemaList<OpCode::AllOf>, kAll, VApplicator },
        { "anyOf", Shape::SchemaArray, compileSchemaList<OpCode::AnyOf>, kAll, VApplicator },
        { "oneOf", Shape::SchemaArray, compileSchemaList<OpCode::OneOf>, kAll, VApplicator },
        { "not", Shape::Schema, compileOneSchema<OpCode::Not>, kAll, VApplicator },
        { "unevaluatedItems", Shape::Schema, compileUnevaluated<OpCode::UnevaluatedItems>, kFrom19, VUnevaluated },
        { "unevaluatedProperties", Shape::Schema, compileUnevaluated<OpCode::UnevaluatedProperties>, kFrom19,
            VUnevaluated },
        { "definitions", Shape::SchemaMap, compileObjectOperand, kAll, VCore },
        { "$defs", Shape::SchemaMap, compileObjectOperand, kFrom19, VCore },
        { "id", Shape::None, compileString, D4, VCore },
        { "$id", Shape::None, compileString, kFrom6, VCore },
        { "$ref", Shape::None, compileRef, kFrom19, VCore },
        { "$dynamicRef", Shape::None, compileDynamicRef, D20, VCore },
        { "$recursiveRef", Shape::None, compileRecursiveRef, D19, VCore },
        { "$anchor", Shape::None, compileAnchor, kFrom19, VCore },
        { "$dynamicAnchor", Shape::None, compileAnchor, D20, VCore },
        { "$recursiveAnchor", Shape::None, compileFlag, D19, VCore },
        { "$vocabulary", Shape::None, compileVocabulary, kFrom19, VCore },
        { "$schema", Shape::None, compileString, kAll, VCore },
        { "$comment", Shape::None, compileString, kFrom7, VCore },
        { "contentEncoding", Shape::None, compileString, kFrom7, VContent },
        { "contentMediaType", Shape::None, compileString, kFrom7, VContent },
        { "contentSchema", Shape::Schema, nullptr, kFrom19, VContent },
    };

    std::span<const KeywordRule> keywordRules() { return kRules; }

    // ---- documents, $id and $ref ---------------------------------------------------------

    // Registers a document under its URI and every $id and anchor inside it (only at schema
    // positions: an "$id" member of an enum value or of unknown keywords is data, not an
    // identifier). `ctx`: the rules for a document without $schema.
    void Compiler::addDocument(Value root, const std::string& uri, Ctx ctx)
    {
        // The schema being compiled is added first and is document 0, the one whose paths are
        // written without a URI.
        const uint32_t doc = static_cast<uint32_t>(p.docs.size());
        p.docs.push_back({ std::move(root), uri });
        // Addresses inside the stored document are kept in ids, memo and the work list while more
        // documents are added. The container of documents must therefore not move its elements
        // when it grows.
        const Value* rootValue = &p.docs.back().root;
        // At the root of a document $schema counts even without an $id, unlike in the embedded
        // schemas that ctxInside judges.
        if (auto known = knownDialect(*rootValue))
            ctx = *known;

        struct Entry {
            const Value* value;
            uint32_t base; // before its own $id
            Ctx ctx; // before its own $schema
            uint32_t depth;
            std::string segment;
            Position position;
        };
        // Walks the document depth first. `segments` holds the path to the entry in hand: cutting
        // it to the entry's depth removes what an earlier branch left behind, and pointer() joins
        // it only when something is registered.
        std::vector<Entry> stack;
        std::vector<std::string> segments;
        const uint32_t documentBase = internBase(std::string(schemauri::stripFragment(uri)));
        // The document is registered under the URI it was requested by, even when its own $id says
        // otherwise. The $id is registered as well when the walk reaches the root.
        ids.try_emplace(std::string(schemauri::stripFragment(uri)),
            Location { doc, rootValue, baseInside(*rootValue, documentBase, ctx), "", documentBase, ctx });
        stack.push_back({ rootValue, documentBase, ctx, 0, "", Position::Schema });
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
            auto push = [&](const Value& child, std::string segment, Position position, uint32_t base, Ctx rules) {
                // Scalars and boolean schemas cannot hold an identifier, so they are not put on
                // the stack.
                if (child.isContainer())
                    stack.push_back({ &child, base, rules, e.depth + 1, std::move(segment), position });
            };
            if (e.position == Position::Schema) {
                if (!v.isObject())
                    continue;
                const Ctx inner = ctxInside(v, e.ctx);
                std::string anchor;
                const uint32_t base = baseInside(v, e.base, inner, &anchor);
                auto here = [&] { return Location { doc, &v, base, pointer(), e.base, e.ctx }; };
                if (!anchor.empty())
                    ids.try_emplace(anchor, here());
                // A changed base means that the object opened a resource of its own, which
                // references can then name directly.
                if (base != e.base)
                    ids.try_emplace(bases[base], here());
                if (inner.modern()) {
                    for (std::string_view key : { "$anchor", "$dynamicAnchor" }) {
                        const Value* name = v.find(key);
                        // $dynamicAnchor counts in 2020-12 only. It also works as a plain anchor,
                        // so it is entered in ids like $anchor and then once more in the list of
                        // dynamic ones.
                        if (!name || !name->isString()
                            || (key == "$dynamicAnchor" && inner.dialect != SchemaDialect::Draft2020_12))
                            continue;
                        ids.try_emplace(bases[base] + "#" + std::string(name->str()), here());
                        if (key == "$dynamicAnchor")
                            dynamicAnchors.push_back({ base, std::string(name->str()), here() });
                    }
                    const Value* recursive = v.find("$recursiveAnchor");
                    // $recursiveAnchor has no name and speaks for a whole resource, so it is taken
                    // only at a resource's root: where the $id changed the base, or at the top of
                    // the document.
                    if (recursive && recursive->isBool() && recursive->toBool() && (base != e.base || e.depth == 0))
                        dynamicAnchors.push_back({ base, kRecursiveAnchor, here() });
                }
                for (uint32_t i = 0; i < v.size(); ++i) {
                    const KeywordRule* r = rule(v.keyAt(i).str(), inner);
                    if (!r || r->shape == Shape::None)
                        continue;
                    std::string segment = "/";
                    appendPointerToken(segment, v.keyAt(i).str());
                    const Value& operand = v.at(i);
                    Position next = Position::Schema;
                    // "items" may hold one schema or an array of them, so the operand decides; the
                    // other shapes follow from the keyword alone.
                    if (r->shape == Shape::SchemaArray || (r->shape == Shape::SchemaOrArray && operand.isArray()))
                        next = Position::SchemaArray;
                    else if (r->shape == Shape::SchemaMap)
                        next = Position::SchemaMap;
                    else if (r->shape == Shape::DependencyMap)
                        next = Position::DependencyMap;
                    push(operand, std::move(segment), next, base, inner);
                }
            } else if (e.position != Position::Other) {
                // The members or elements of a container of schemas.
                for (uint32_t i = 0; i < v.size(); ++i) {
                    std::string segment = "/";
                    // An element that is not an object, such as the name list of a dependency, is
                    // marked Other. When it is taken off the stack neither branch applies and the
                    // walk ends there.
                    if (v.isArray())
                        segment += std::to_string(i);
                    else
                        appendPointerToken(segment, v.keyAt(i).str());
                    push(v.at(i), std::move(segment), v.at(i).isObject() ? Position::Schema : Position::Other, e.base,
                        e.ctx);
                }
            }
        }
    }

    // A referenced document: built in, from the folder of the first catalog prefix that
    // matches, else through the loader.
    Result<Value> fetchDocument(const SchemaOptions& opts, const std::string& uri)
    {
        // Built-in schemas come first, so neither the catalog nor a loader can replace a
        // meta-schema.
        if (const std::string_view text = builtInSchema(uri); !text.empty())
            return parseJson(text);
        for (const UriMapping& m : opts.catalog) {
            // The first matching prefix settles the matter. If its file cannot be read, that error
            // is the result; later catalog entries and the loader are not asked. An empty prefix
            // would match everything and is skipped.
            if (m.prefix.empty() || !uri.starts_with(m.prefix))
                continue;
            // The folder is the root of what the prefix serves: no way out of it.
            const std::filesystem::path relative
                = std::filesystem::path(schemauri::percentDecode(uri.substr(m.prefix.size()))).lexically_normal();
            // The path is decoded and normalised before this test: "a/../b" becomes "b" and
            // passes, while "a/../../b" becomes "../b" and is refused. Testing the raw text would
            // miss dots written as percent escapes.
            if (relative.is_absolute() || (!relative.empty() && *relative.begin() == ".."))
                return Error { "outside the folder " + m.folder + ": " + uri };
            return loadSchemaDocument(fileUri((std::filesystem::path(m.folder) / relative).string()));
        }
        return opts.loader ? opts.loader(uri) : loadSchemaDocument(uri);
    }

    // The location a URI without fragment names: a registered document or $id, else a
    // document fetched (the meta-schemas are built in).
    bool Compiler::locate(const std::string& uri, Location& out, uint32_t fromNode, Ctx ctx)
    {
        auto it = ids.find(uri);
        if (it == ids.end()) {
            // The root schema is registered under the empty URI when it has no base, and
            // references within it are then found above. If the lookup fails for an empty URI,
            // there is nothing that could be loaded.
            if (uri.empty())
                return fail(refPath(fromNode), "Verweis ohne Basis-URI kann nicht aufgelöst werden",
                    "A reference without a base URI cannot be resolved");
            auto loaded = fetchDocument(opts, uri);
            if (!loaded)
                return fail(refPath(fromNode),
                    "Referenziertes Schema kann nicht geladen werden: " + uri + " (" + loaded.error().message + ")",
                    "Referenced schema cannot be loaded: " + uri + " (" + loaded.error().message + ")");
            // Loading happens at most once per URI, as the document is found in ids from then on.
            // The iterator has to be looked up again, because addDocument inserts into the map and
            // may rehash it.
            addDocument(std::move(loaded.value()), uri, ctx);
            it = ids.find(uri);
            if (it == ids.end())
                return fail(refPath(fromNode), "Referenziertes Schema nicht gefunden: " + uri,
                    "Referenced schema not found: " + uri);
        }
        // The caller gets a copy and may change it: walkPointer moves it along the pointer without
        // touching the registered location.
        out = it->second;
        return true;
    }

    // Follows a JSON pointer from a location, keeping track of the base URI ($id of the
    // schemas passed) and of whether each step is a schema position.
    bool Compiler::walkPointer(
        Location& loc, std::string_view pointer, const std::string& ref, uint32_t fromNode, std::string_view keyword)
    {
        auto notFound = [&] {
            const std::string what = std::string(keyword) + " " + inQuotes(ref);
            return fail(refPath(fromNode, keyword), what + " zeigt auf nichts im Schema",
                what + " points to nothing in the schema");
        };
        Ctx ctx = ctxInside(*loc.value, loc.ctx);
        // An empty pointer means the location itself, with `outer` and `ctx` still those around
        // it.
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
            // Undoes the escaping in a single pass, so "~01" gives "~1" and not "/". A "~"
            // followed by anything else is kept as it stands. For a pointer such as "/a/" the last
            // token is empty and names the member "" of a.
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
                // Array steps accept an index below the size; a name, or an index past the end,
                // makes the reference point to nothing.
                if (isArrayIndexName(token, &index) && index < cur.size())
                    next = &cur.at(index);
            }
            if (!next)
                return notFound();
            // Other is the default and cannot be left again: below an unknown keyword or plain
            // data, an $id on the way no longer changes the base. The step itself still succeeds,
            // so a reference may lead into places the dialect does not treat as schemas.
            Position nextPosition = Position::Other;
            if (position == Position::Schema) {
                if (const KeywordRule* r = rule(token, ctx)) {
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
            // The base and rules before this step are saved first, since the node for the value
            // will apply its $id and $schema itself. Only at a schema position are they then
            // applied here too, for the steps that follow.
            loc.outer = loc.base;
            loc.ctx = ctx;
            if (nextPosition == Position::Schema) {
                ctx = ctxInside(*next, ctx);
                loc.base = baseInside(*next, loc.base, ctx);
            }
            position = nextPosition;
            loc.value = next;
            loc.pointer += '/';
            appendPointerToken(loc.pointer, token);
            if (end == pointer.size())
                return true;
            start = end + 1;
        }
    }

    // `ctx`: the rules of the referring schema, for a fetched document without $schema.
    bool Compiler::resolveRef(const std::string& ref, uint32_t base, uint32_t fromNode, Ctx ctx, uint32_t& target,
        Location* where, std::string_view keyword)
    {
        // The reference is made absolute against the base of the schema it stands in.
        // "#/definitions/a" keeps that base and follows the pointer, while "#a" is looked up as an
        // anchor under the complete URI.
        const std::string uri = schemauri::resolve(bases[base], ref);
        std::string_view fragment;
        const std::string whole(schemauri::stripFragment(uri, &fragment));
        Location loc;
        if (fragment.empty() || fragment[0] == '/') {
            if (!locate(whole, loc, fromNode, ctx))
                return false;
            if (!walkPointer(loc, schemauri::percentDecode(fragment), ref, fromNode, keyword))
                return false;
        } else {
            // A plain-name fragment: an anchor ($anchor, or an $id such as "#foo") registered
            // with its document.
            auto it = ids.find(uri);
            // An unknown anchor may belong to a document that has not been loaded. Locating the
            // document registers its anchors, and the second lookup then decides.
            if (it == ids.end()) {
                Location document;
                if (!locate(whole, document, fromNode, ctx))
                    return false;
                it = ids.find(uri);
            }
            if (it == ids.end()) {
                const std::string what = std::string(keyword) + " " + inQuotes(ref);
                return fail(refPath(fromNode, keyword), what + ": kein Schema mit dieser Kennung",
                    what + ": no schema has this identifier");
            }
            loc = it->second;
        }
        // The node applies the target's own $id and $schema itself.
        target = nodeFor(loc.value, loc.doc, loc.outer, loc.ctx, kNone, loc.pointer);
        // For the dynamic references, which have to look at the target schema before they choose
        // their operation.
        if (where)
            *where = std::move(loc);
        return true;
    }

    bool Compiler::compileNode(const Work& w)
    {
        // Compiles one queued schema. Children are merely queued, but that already adds to p.nodes
        // and may move it, so nodes are reached by index and no reference is held until the
        // children are done.
        const Value& v = *w.value;
        const Ctx ctx = ctxInside(v, w.ctx);
        // Preset to the surrounding resource for booleans and for the older $ref form; an object
        // with an $id replaces it below.
        p.nodes[w.node].resource = w.base;
        std::vector<Op> ops;
        // true becomes a node without operations, which nothing can fail. false gets a single
        // operation whose site has no keyword, so that sitePath gives the path of the node itself.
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
        } else if (const Value* ref = v.find("$ref"); ref && !ctx.modern()) {
            // Up to draft-07, beside $ref every other keyword is void.
            if (!ref->isString())
                return fail(refPath(w.node), "„$ref“ muss eine Zeichenkette sein", "\"$ref\" must be a string");
            uint32_t target = kNone;
            if (!resolveRef(std::string(ref->str()), w.base, w.node, ctx, target))
                return false;
            Op op;
            op.code = OpCode::Ref;
            p.sites.push_back({ w.node, "$ref", "" });
            op.site = static_cast<uint32_t>(p.sites.size() - 1);
            op.a = target;
            ops.push_back(op);
        } else {
            NodeBuilder b(*this, w.node, w.doc, baseInside(v, w.base, ctx), ctx, v);
            p.nodes[w.node].resource = b.base;
            for (uint32_t i = 0; i < v.size(); ++i) {
                const std::string_view name = v.keyAt(i).str();
                const KeywordRule* r = rule(name, ctx);
                // Members without a rule, such as "title", and those with nothing to run are
                // passed over.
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
        // The order of the opcodes is the order of execution. It places the unevaluated keywords
        // behind the operations that apply subschemas to the same value, whose results they depend
        // on. Stability keeps operations with equal codes in the order of the schema.
        std::stable_sort(ops.begin(), ops.end(), [](const Op& a, const Op& b) { return a.code < b.code; });
        Node& n = p.nodes[w.node];
        // The operations of a node form one unbroken run, which holds because its children are
        // compiled later from the queue and not in between.
        n.firstOp = static_cast<uint32_t>(p.ops.size());
        n.opCount = static_cast<uint32_t>(ops.size());
        // Sums up what the node contains. checksOnly survives if no opcode lies beyond kLastCheck,
        // and scalarChecksOnly if none lies from kFirstSameValue up to the unevaluated keywords. A
        // new opcode has to be placed in the enumeration with these ranges in mind.
        for (const Op& op : ops) {
            if (op.code == OpCode::Members)
                n.scratchWords = p.members[op.a].words;
            if (op.code > kLastCheck)
                n.checksOnly = false;
            if (op.code >= kFirstSameValue && op.code < OpCode::UnevaluatedItems)
                n.scalarChecksOnly = false;
        }
        p.ops.insert(p.ops.end(), ops.begin(), ops.end());
        return true;
    }

    // The subschemas a node applies to the very value it checks (a $dynamicRef: every anchor
    // it may land on); `withNot`: also the one of `not`, which passes no annotations on.
    void sameValueTargets(const Program& p, uint32_t node, std::vector<uint32_t>& out, bool withNot = true)
    {
        // `out` is emptied first, so callers can reuse one vector. Subschemas for elements or
        // members are left out, because they look at another value.
        out.clear();
        const Node& n = p.nodes[node];
        for (uint32_t i = n.firstOp; i < n.firstOp + n.opCount; ++i) {
            const Op& op = p.ops[i];
            switch (op.code) {
            case OpCode::Not:
                if (withNot)
                    out.push_back(op.a);
                break;
            case OpCode::Ref:
                out.push_back(op.a);
                break;
            case OpCode::DynamicRef:
                out.push_back(op.a);
                // The low 32 bits of a key are the anchor's number and the high ones its resource.
                // Which resource will win is unknown here, so the anchors of that name in all
                // resources are listed.
                for (const auto& [key, target] : p.dynamicAnchors)
                    if (static_cast<uint32_t>(key) == op.b)
                        out.push_back(target);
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
                // A dependency's schema is applied to the object itself, unlike the schemas under
                // "properties".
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
        // The edges are laid out flat: those of node n lie in targets from offsets[n] up to
        // offsets[n + 1]. With 2, 0 and 1 edges the offsets are 0, 2, 2, 3.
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
            // Every node is tried as a start, since a cycle need not be reachable from the root.
            // Nodes finished in an earlier search are not entered again, so each edge is followed
            // once.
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
                // The edge counter is advanced before the push, because the push may move the
                // stack and leave `node` and `edge` dangling.
                const uint32_t next = targets[edge++];
                if (state[next] == 0) {
                    state[next] = 1;
                    stack.push_back({ next, offsets[next] });
                } else if (state[next] == 1) {
                    // Meeting a node that is still on the stack closes a cycle. The stack is
                    // searched from the top for that node, and the chain is written from there: if
                    // a refers to b and b back to a, it reads "#/definitions/a → #/definitions/b →
                    // #/definitions/a".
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
    // validator does not pass through it. Not with $dynamicRef about: every schema resource
    // passed through counts for where it lands.
    void Compiler::shortCutRefs()
    {
        if (hasDynamicRefs)
            return;
        // Follows a chain of pure references to its end, so a → b → c gives c. Keywords that emit
        // nothing, such as "$comment", do not stop it. The loop ends because checkCycles has
        // already refused chains that close on themselves.
        auto follow = [&](uint32_t n) {
            if (n == kNone)
                return n;
            while (p.nodes[n].opCount == 1 && p.ops[p.nodes[n].firstOp].code == OpCode::Ref)
                n = p.ops[p.nodes[n].firstOp].a;
            return n;
        };
        // Each opcode keeps its nodes in different operands, so they are listed one by one. An
        // opcode that refers to a node and is missing here would still work but pass through the
        // reference.
        for (Op& op : p.ops) {
            switch (op.code) {
            case OpCode::Ref:
            case OpCode::Not:
            case OpCode::Items:
            case OpCode::Contains:
            case OpCode::PropertyNames:
            case OpCode::UnevaluatedItems:
            case OpCode::UnevaluatedProperties:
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
        // The shared lists hold node numbers only, for allOf, anyOf and oneOf as well as for
        // tuples, so they can be redirected without knowing their owner.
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

    // Nodes that unevaluated* keywords read the annotations of: those with such a keyword and
    // whatever they apply to the same value, directly or further on.
    void Compiler::markCollectors()
    {
        std::vector<uint32_t> stack, targets;
        for (uint32_t n = 0; n < p.nodes.size(); ++n) {
            // Starts from the nodes that have an unevaluated keyword themselves; one such
            // operation is enough to put the node on the stack.
            const Node& node = p.nodes[n];
            for (uint32_t i = node.firstOp; i < node.firstOp + node.opCount; ++i)
                if (p.ops[i].code == OpCode::UnevaluatedItems || p.ops[i].code == OpCode::UnevaluatedProperties) {
                    stack.push_back(n);
                    break;
                }
        }
        while (!stack.empty()) {
            const uint32_t n = stack.back();
            stack.pop_back();
            if (p.nodes[n].collects)
                continue;
            p.nodes[n].collects = true;
            // `not` is left out because it hands no annotations on. Marked nodes are skipped
            // above, so schemas shared by several parents are expanded once.
            sameValueTargets(p, n, targets, false);
            for (uint32_t t : targets)
                if (!p.nodes[t].collects)
                    stack.push_back(t);
        }
    }

    bool Compiler::drain()
    {
        // The item is copied before it is compiled, because compileNode adds to the same vector.
        // Taking the latest item first changes the numbering of the operations but not the result
        // of the compilation.
        while (!work.empty()) {
            const Work w = work.back();
            work.pop_back();
            if (!compileNode(w))
                return false;
        }
        return true;
    }

    // Where a $dynamicRef lands depends on the schemas being evaluated, so every dynamic
    // anchor of every loaded document becomes a node (they may load further documents).
    bool Compiler::compileDynamicAnchors()
    {
        // Compiling an anchor's schema may load documents with further anchors, so the outer loop
        // goes on until the list has stopped growing. Anchors that already have a node are found
        // by nodeFor and cost nothing more.
        size_t done = 0;
        while (hasDynamicRefs && done < dynamicAnchors.size()) {
            for (; done < dynamicAnchors.size(); ++done) {
                const Location& loc = dynamicAnchors[done].where;
                nodeFor(loc.value, loc.doc, loc.outer, loc.ctx, kNone, loc.pointer);
            }
            if (!drain())
                return false;
        }
        // Keeps just the anchors whose name some dynamic reference asks for. The key joins
        // resource and name: resource 2 and name 1 give 0x200000001. If a resource has the same
        // name twice, the first one stays.
        for (const DynamicAnchor& a : dynamicAnchors) {
            auto name = anchorNameIndex.find(a.name);
            auto node = memo.find(a.where.value);
            if (name != anchorNameIndex.end() && node != memo.end())
                p.dynamicAnchors.try_emplace(uint64_t(a.resource) << 32 | name->second, node->second);
        }
        return true;
    }

    bool Compiler::run(const Value& schema)
    {
        // A service given in the options takes precedence over the one installed for the process.
        // It is stored in the program because metaValidator needs the same one.
        p.regex = opts.regex ? opts.regex : regexServices();
        p.dialect = root.dialect;
        const std::string baseUri(schemauri::stripFragment(schemauri::resolve(opts.baseUri, "")));
        addDocument(schema, baseUri, root);
        // From here on the stored copy counts, not the parameter: nodes are identified by address,
        // and references lead into the copy.
        const Value* rootValue = &p.docs.front().root;
        if (!isSchemaValue(*rootValue))
            return fail("", "Ein Schema muss ein Objekt oder ein Wahrheitswert sein",
                "A schema must be an object or a boolean");
        // The root's node is created with the base around it, before its own $id, as compileNode
        // will apply that $id.
        p.root = nodeFor(rootValue, 0, ids[baseUri].outer, root, kNone, "");
        // The order matters. The anchors add nodes that the cycle check has to see, and
        // shortCutRefs would loop forever on a circular chain of references if the check had not
        // refused it.
        if (!drain() || !compileDynamicAnchors() || !checkCycles())
            return false;
        shortCutRefs();
        markCollectors();
        return true;
    }

    // The vocabulary URIs of 2019-09 and 2020-12 and the keyword groups they enable.
    struct VocabularyUri {
        std::string_view uri;
        SchemaDialect dialect;
        uint8_t vocab;
    };
    // The vocabularies for meta-data enable no keyword here but are listed so that a meta-schema
    // requiring them is not refused. In 2019-09 the applicator entry also brings the unevaluated
    // keywords.
    constexpr VocabularyUri kVocabularies[] = {
        { "https://json-schema.org/draft/2019-09/vocab/core", SchemaDialect::Draft2019_09, VCore },
        { "https://json-schema.org/draft/2019-09/vocab/applicator", SchemaDialect::Draft2019_09,
            VApplicator | VUnevaluated },
        { "https://json-schema.org/draft/2019-09/vocab/validation", SchemaDialect::Draft2019_09, VValidation },
        { "https://json-schema.org/draft/2019-09/vocab/meta-data", SchemaDialect::Draft2019_09, 0 },
        { "https://json-schema.org/draft/2019-09/vocab/format", SchemaDialect::Draft2019_09, VFormat },
        { "https://json-schema.org/draft/2019-09/vocab/content", SchemaDialect::Draft2019_09, VContent },
        { "https://json-schema.org/draft/2020-12/vocab/core", SchemaDialect::Draft2020_12, VCore },
        { "https://json-schema.org/draft/2020-12/vocab/applicator", SchemaDialect::Draft2020_12, VApplicator },
        { "https://json-schema.org/draft/2020-12/vocab/unevaluated", SchemaDialect::Draft2020_12, VUnevaluated },
        { "https://json-schema.org/draft/2020-12/vocab/validation", SchemaDialect::Draft2020_12, VValidation },
        { "https://json-schema.org/draft/2020-12/vocab/meta-data", SchemaDialect::Draft2020_12, 0 },
        { "https://json-schema.org/draft/2020-12/vocab/format-annotation", SchemaDialect::Draft2020_12, VFormat },
        { "https://json-schema.org/draft/2020-12/vocab/format-assertion", SchemaDialect::Draft2020_12,
            VFormatAssertion },
        { "https://json-schema.org/draft/2020-12/vocab/content", SchemaDialect::Draft2020_12, VContent },
    };

    // The rules of the schema's root: its $schema (one of the five dialects, or a meta-schema
    // the catalog or loader finds that is written in 2019-09 or 2020-12, with its
    // $vocabulary), else the options' dialect. `builtInMeta`: the root names one of the five.
    bool rootRules(
        const Value& schema, const SchemaOptions& options, Ctx& ctx, bool& builtInMeta, SchemaProblem& problem)
    {
        builtInMeta = false;
        ctx = Ctx { options.dialect, kAllVocabularies };
        const Value* declared = schema.isObject() ? schema.find("$schema") : nullptr;
        // Without a usable $schema the dialect from the options applies. A $schema that is not a
        // string is no error at this point; compileString refuses it later.
        if (!declared || !declared->isString())
            return true;
        const std::string uri(declared->str());
        auto refuse = [&](std::string de, std::string en) {
            problem = { "/$schema", std::move(de), std::move(en) };
            return false;
        };
        if (auto known = knownDialect(schema)) {
            ctx = *known;
            builtInMeta = true;
            return true;
        }
        const std::string metaUri(schemauri::stripFragment(schemauri::resolve(options.baseUri, uri)));
        // An unknown $schema is taken as the address of a custom meta-schema, which has to name
        // 2019-09 or 2020-12 in its own $schema. If it cannot be fetched or names something else,
        // the version is reported as unsupported.
        auto meta = metaUri.empty() ? Result<Value>(Error { "" }) : fetchDocument(options, metaUri);
        std::optional<Ctx> base = meta ? knownDialect(meta.value()) : std::nullopt;
        if (!base || !base->modern())
            return refuse("Nicht unterstützte Schema-Version: " + uri, "Unsupported schema version: " + uri);
        ctx = *base;
        const Value* vocabularies = meta.value().find("$vocabulary");
        // A custom meta-schema that lists no vocabularies gets the full set of its dialect.
        if (!vocabularies || !vocabularies->isObject())
            return true;
        // Starts from the core alone, and the listed vocabularies add to it. If the one for
        // validation is not listed, "type" finds no rule and is ignored.
        ctx.vocab = VCore;
        for (uint32_t i = 0; i < vocabularies->size(); ++i) {
            const std::string_view name = vocabularies->keyAt(i).str();
            auto known = std::find_if(std::begin(kVocabularies), std::end(kVocabularies),
                [&](const VocabularyUri& v) { return v.uri == name && v.dialect == ctx.dialect; });
            // A known vocabulary is enabled whether it is marked true or false. The mark decides
            // about unknown ones: true means that they must be understood, so the schema is
            // refused, while false lets them be ignored.
            if (known != std::end(kVocabularies))
                ctx.vocab |= known->vocab;
            else if (vocabularies->at(i).isBool() && vocabularies->at(i).toBool())
                return refuse("Das Metaschema " + uri + " verlangt ein unbekanntes Vokabular: " + std::string(name),
                    "The meta-schema " + uri + " requires an unknown vocabulary: " + std::string(name));
        }
        return true;
    }

    // Declared ahead because the two functions call each other. The recursion ends at once:
    // metaValidator passes false for checkDialect, so a meta-schema is not itself held against a
    // meta-schema.
    SchemaCompilation compileChecked(const Value& schema, const SchemaOptions& options, bool checkDialect);

    // A dialect's meta-schema, compiled once per process and regex services (the later
    // meta-schemas have patterns). Null when it cannot be compiled with them.
    const SchemaValidator* metaValidator(SchemaDialect dialect, const RegexServices* regex)
    {
        static std::mutex mutex;
        static std::map<std::pair<SchemaDialect, const RegexServices*>, std::shared_ptr<const SchemaValidator>> metas;
        // The lock is held while the meta-schema compiles, so threads asking for the same one wait
        // instead of compiling it again. This cannot lock twice in one thread, because that
        // compilation does not come back here.
        const std::lock_guard<std::mutex> lock(mutex);
        // The entry is made before the compilation, so a failure is remembered as null and not
        // tried again. Entries are not removed, which keeps the returned pointer valid after the
        // lock is released.
        auto [it, added] = metas.try_emplace({ dialect, regex });
        if (added) {
            const std::string uri(dialectUri(dialect));
            auto parsed = parseJson(builtInSchema(uri));
            SchemaOptions options;
            options.baseUri = uri;
            options.dialect = dialect;
            options.regex = regex;
            SchemaCompilation meta = compileChecked(parsed.value(), options, false);
            it->second = meta.validator;
        }
        return it->second.get();
    }

} // namespace

SchemaValidator::SchemaValidator(std::unique_ptr<Program> program)
    : m_program(std::move(program))
{
}

// Defaulted here, where Program is a complete type, as unique_ptr needs that to destroy it.
SchemaValidator::~SchemaValidator() = default;

SchemaDialect SchemaValidator::dialect() const { return m_program->dialect; }

namespace {
    SchemaCompilation compileChecked(const Value& schema, const SchemaOptions& options, bool checkDialect)
    {
        SchemaCompilation result;
        Ctx ctx { options.dialect, kAllVocabularies };
        bool builtInMeta = false;
        const Value* declared = schema.isObject() ? schema.find("$schema") : nullptr;
        result.declared = checkDialect && declared && declared->isString();
        result.dialect = ctx.dialect;
        // A refused $schema returns with the problem filled in and no validator. A result without
        // a validator is how the failures below are signalled too.
        if (checkDialect && !rootRules(schema, options, ctx, builtInMeta, result.problem))
            return result;
        result.dialect = ctx.dialect;
        auto program = std::make_unique<SchemaValidator::Program>();
        Compiler compiler(*program, options, ctx);
        if (!compiler.run(schema)) {
            result.problem = std::move(compiler.problem);
            return result;
        }
        // What the compiler accepts can still break the meta-schema's finer rules (types
        // listed twice, names repeated in "required").
        const SchemaValidator* meta = builtInMeta ? metaValidator(ctx.dialect, program->regex) : nullptr;
        // Comes after the compiler's own checks, so their more specific messages take precedence.
        // It applies only when the schema names one of the five dialects, and it is skipped if the
        // meta-schema could not be compiled with the services at hand.
        if (meta) {
            ValidateOptions check;
            // One violation is enough to refuse the schema, and just the first is shown.
            check.maxErrors = 1;
            ValidationResult r = meta->validate(schema, check);
            if (!r.valid() && !r.errors.empty()) {
                const SchemaViolation& e = r.errors.front();
                const std::string name(dialectName(ctx.dialect));
                result.problem
                    = { e.instancePath, "Das Schema entspricht nicht dem Metaschema von " + name + ": " + e.messageDe,
                          "The schema does not conform to the " + name + " meta-schema: " + e.messageEn };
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
    // With the file's own URI as base, a relative reference such as "other.json" is looked for
    // beside the file. A base given by the caller is kept.
    if (withBase.baseUri.empty())
        withBase.baseUri = fileUri(path);
    return compile(loaded.value().data, withBase);
}

namespace {
    // Each dialect's name (as the command line and the panel give it) and meta-schema URI.
    struct DialectNames {
        SchemaDialect dialect;
        std::string_view name;
        std::string_view uri;
    };
    constexpr DialectNames kDialectNames[] = {
        { SchemaDialect::Draft04, "draft-04", "http://json-schema.org/draft-04/schema" },
        { SchemaDialect::Draft06, "draft-06", "http://json-schema.org/draft-06/schema" },
        { SchemaDialect::Draft07, "draft-07", "http://json-schema.org/draft-07/schema" },
        { SchemaDialect::Draft2019_09, "2019-09", "https://json-schema.org/draft/2019-09/schema" },
        { SchemaDialect::Draft2020_12, "2020-12", "https://json-schema.org/draft/2020-12/schema" },
    };
    const DialectNames& namesOf(SchemaDialect dialect)
    {
        for (const DialectNames& d : kDialectNames)
            if (d.dialect == dialect)
                return d;
        // Reached for a value outside the five dialects; it falls back to the last entry, 2020-12.
        return kDialectNames[std::size(kDialectNames) - 1];
    }
} // namespace

std::string_view dialectName(SchemaDialect dialect) { return namesOf(dialect).name; }

std::optional<SchemaDialect> dialectByName(std::string_view name)
{
    for (const DialectNames& d : kDialectNames)
        if (d.name == name)
            return d.dialect;
    return std::nullopt;
}

std::string_view dialectUri(SchemaDialect dialect) { return namesOf(dialect).uri; }

std::optional<SchemaDialect> dialectOfUri(std::string_view uri)
{
    // A trailing "#" is common in the older URIs and is dropped with the fragment.
    std::string plain(schemauri::stripFragment(uri));
    // Removes the character at index 4, the "s" of "https", here and in the known URIs below.
    // Either spelling of the scheme thus matches any of the five dialects.
    if (plain.starts_with("https://"))
        plain.erase(4, 1);
    for (SchemaDialect d : { SchemaDialect::Draft04, SchemaDialect::Draft06, SchemaDialect::Draft07,
             SchemaDialect::Draft2019_09, SchemaDialect::Draft2020_12 }) {
        std::string known(dialectUri(d));
        if (known.starts_with("https://"))
            known.erase(4, 1);
        if (plain == known)
            return d;
    }
    return std::nullopt;
}

std::string fileUri(const std::string& path)
{
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    // If the absolute path cannot be determined, the path is used as given rather than failing.
    const std::string text = ec ? path : absolute.lexically_normal().string();
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "file://";
    // Works byte by byte: a space becomes "%20" and "ä" in UTF-8 becomes "%C3%A4". "%", "#" and
    // "?" are not in the plain set, so a file name containing them is not mistaken for an escape,
    // a fragment or a query when the URI is split and decoded again.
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
    // A URI without a scheme is taken as a plain path. "file" is accepted with no host, an empty
    // one or "localhost"; other hosts and schemes give an error, so this function does not reach
    // out to the network.
    if (!parts.scheme)
        path = schemauri::percentDecode(parts.path);
    else if (*parts.scheme == "file"
        && (!parts.authority || parts.authority->empty() || *parts.authority == "localhost"))
        path = schemauri::percentDecode(parts.path);
    else
        return Error { "Nur lokale Dateien können geladen werden: " + uri };
    auto loaded = loadDocument(path);
    // Passes on the message alone; a line and column would refer to the loaded file and not to the
    // schema that points to it.
    if (!loaded)
        return Error { loaded.error().message };
    return std::move(loaded.value().data);
}

} // namespace voxtrel::core
