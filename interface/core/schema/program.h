#pragma once

// The compiled form of a schema that the validator runs: nodes (one per subschema) with
// contiguous keyword operations, their operands in side tables. Built by compiler.cpp, run
// by validator.cpp; internal to the schema validator.

#include "interface/core/schema/decimal.h"
#include "interface/core/schema/formats.h"
#include "interface/core/schema/regexservices.h"
#include "interface/core/schema/validator.h"
#include "interface/core/value.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace voxtrel::core {

namespace schemaprog {

    constexpr uint32_t kNone = UINT32_MAX;

    // Operation codes in the order a node runs them: the checks of the value itself first
    // (cheap ones before costly ones), then the subschemas over children, then the
    // subschemas over the same value, and last the keywords that take what all of those
    // evaluated (unevaluated*). Codes up to kLastCheck have no subschemas.
    enum class OpCode : uint8_t {
        False,
        Type,
        Const,
        Enum,
        Minimum,
        Maximum,
        ExclusiveMinimum,
        ExclusiveMaximum,
        MultipleOf,
        MinLength,
        MaxLength,
        MinItems,
        MaxItems,
        MinProperties,
        MaxProperties,
        Format,
        Pattern,
        UniqueItems,
        // Subschemas over the children.
        Members, // properties, patternProperties, additionalProperties, required, dependencies,
                 // dependentRequired, dependentSchemas
        Items, // one schema for every element
        TupleItems, // items as an array with additionalItems; prefixItems with items
        Contains, // with minContains (b) and maxContains (c)
        PropertyNames,
        // Subschemas over the same value.
        Ref,
        DynamicRef, // $dynamicRef, $recursiveRef: a the static target, b the anchor name
        AllOf,
        AnyOf,
        OneOf,
        Not,
        IfThenElse,
        // Subschemas over the children no other keyword of the node (or of the subschemas it
        // applied to the same value) evaluated.
        UnevaluatedItems,
        UnevaluatedProperties,
    };
    constexpr OpCode kLastCheck = OpCode::UniqueItems;
    constexpr OpCode kFirstSameValue = OpCode::Ref;

    // Op::mask of Contains: the matching elements count as evaluated (2020-12).
    constexpr uint8_t kContainsEvaluates = 1;

    // Bits of Type's mask.
    enum TypeBit : uint8_t {
        TNull = 1,
        TBoolean = 2,
        TInteger = 4,
        TNumber = 8,
        TString = 16,
        TArray = 32,
        TObject = 64,
    };

    struct Op {
        OpCode code;
        uint8_t mask = 0; // Type: TypeBits; Format: the format
        uint32_t site = 0; // the keyword, for error reports (Program::sites)
        uint32_t a = kNone, b = kNone, c = kNone;
        uint32_t d = kNone; // Contains: the maxContains keyword
        double number = 0;
    };

    // A keyword in the schema: the node it belongs to and its name (or a longer pointer
    // tail, e.g. "dependencies/a").
    struct Site {
        uint32_t node;
        std::string keyword;
        std::string tail;
    };

    struct Node {
        uint32_t firstOp = 0;
        uint32_t opCount = 0;
        // Schema path: the parent's path followed by `segment` (escaped pointer text);
        // without a parent, `segment` is the pointer from the root of document `doc`.
        uint32_t parent = kNone;
        uint32_t doc = 0;
        std::string segment;
        // Only checks, no subschemas: runs without a frame of its own.
        bool checksOnly = true;
        // No subschemas over the same value: on a scalar it runs without a frame.
        bool scalarChecksOnly = true;
        bool alwaysFalse = false;
        // Its frames record which members or elements it evaluated: an unevaluated* keyword
        // of its own or of a schema that applies it to the same value reads them.
        bool collects = false;
        // 64-bit words of the seen-member set its Members operation keeps while it runs.
        uint32_t scratchWords = 0;
        // The schema resource it belongs to (its base URI, as an index): a $dynamicRef looks
        // for its anchor in the resources of the frames around it.
        uint32_t resource = kNone;
    };

    // The object keywords of one node, merged into one pass over the members.
    struct MemberTable {
        std::vector<std::string> names; // slot -> name (properties, required, dependencies)
        std::vector<uint32_t> schemas; // slot -> properties subschema or kNone
        std::vector<uint32_t> buckets; // hash of name -> slot + 1 (0: empty); power-of-two size
        std::vector<uint32_t> required; // slots
        struct Pattern {
            uint32_t regex;
            uint32_t node;
        };
        std::vector<Pattern> patterns;
        uint32_t additional = kNone; // additionalProperties node, kNone when absent or true
        bool additionalFalse = false;
        bool additionalPresent = false; // takes every member properties and patterns left
        struct Dependency {
            uint32_t slot;
            uint32_t node = kNone; // schema form
            std::vector<uint32_t> names; // property form: slots
            uint32_t site = 0;
        };
        std::vector<Dependency> dependencies;
        uint32_t siteRequired = 0, siteAdditional = 0;
        uint32_t words = 0; // 64-bit words of the seen-slot set

        static uint64_t hash(std::string_view name);
        // Slot of a name, or kNone.
        uint32_t find(std::string_view name) const
        {
            if (buckets.empty())
                return kNone;
            const size_t mask = buckets.size() - 1;
            for (size_t i = hash(name) & mask;; i = (i + 1) & mask) {
                const uint32_t entry = buckets[i];
                if (entry == 0)
                    return kNone;
                if (names[entry - 1] == name)
                    return entry - 1;
            }
        }
    };

    struct Document {
        Value root;
        std::string uri;
    };

} // namespace schemaprog

struct SchemaValidator::Program {
    std::deque<schemaprog::Document> docs; // [0] is the schema itself; addresses stay put
    std::vector<schemaprog::Node> nodes;
    std::vector<schemaprog::Op> ops;
    std::vector<schemaprog::Site> sites;
    std::vector<uint32_t> lists; // node lists of allOf/anyOf/oneOf/items arrays
    std::vector<Value> constants; // const and enum values
    std::vector<schemanum::Decimal> decimals; // exact bounds and divisors
    std::vector<std::unique_ptr<CompiledRegex>> regexes;
    std::vector<std::string> regexSources;
    std::vector<schemaprog::MemberTable> members;
    // (resource << 32 | anchor name) -> node: the dynamic anchors a $dynamicRef can land on.
    std::unordered_map<uint64_t, uint32_t> dynamicAnchors;
    std::vector<std::string> anchorNames;
    uint32_t root = 0;
    const RegexServices* regex = nullptr;
    SchemaDialect dialect = SchemaDialect::Draft07;

    std::string nodePath(uint32_t node) const;
    std::string sitePath(uint32_t site) const;
};

namespace schemaprog {
    /// Appends one JSON Pointer token (with ~0 and ~1).
    void appendPointerToken(std::string& out, std::string_view token);
} // namespace schemaprog

} // namespace voxtrel::core
