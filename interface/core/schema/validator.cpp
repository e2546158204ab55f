// Running a compiled schema over a document.
//
// The walk keeps its own stack of frames (a subschema applied to one value) instead of
// recursing, so the depth of the document or of the schema costs heap, not thread stack.
// A subschema that only checks the value itself (or any subschema on a scalar that does not
// apply further subschemas to it) runs at once without a frame. Frames in "quiet" mode
// (inside anyOf, oneOf, not, if, contains, propertyNames) report nothing and stop at their
// first failure; the others report every failure and go on. Paths are written only for
// reported errors, from the segments the frames keep.
//
// A frame of a node that unevaluated* keywords read (Node::collects) keeps a bit per member or
// element of its value: set by the keywords that evaluate it, and by the frames of valid
// subschemas over the same value when they end. The frames on the stack are also the
// dynamic scope a $dynamicRef looks for its anchor in.

#include "interface/core/schema/program.h"

#include "interface/core/numbers.h"
#include "interface/core/subtreesizes.h"
#include "interface/core/writer.h"

#include <algorithm>
#include <cstring>

namespace voxtrel::core {

using namespace schemaprog;

namespace {

    using Program = SchemaValidator::Program;

    // None adds nothing to an error path. It is used by frames that look at the same value as the
    // frame below, and for property names, which have no JSON Pointer position of their own.
    enum class Seg : uint8_t { None, Index, Key };

    // Plain data, copied into Run::m_stack. That vector may reallocate whenever a frame is pushed,
    // so a Frame pointer or reference is dead after a push and must be fetched again by its index.
    struct Frame {
        const Value* inst;
        uint32_t node;
        uint32_t op; // next operation (index into Program::ops)
        uint32_t opEnd;
        // step, aux and count belong to the current operation, and each run function gives them
        // its own meaning. Run::next sets them back to zero, so an operation can rely on starting
        // from 0.
        uint32_t step = 0; // cursor inside the current operation
        uint32_t aux = 0; // second cursor
        uint32_t count = 0; // per-operation counter or flag
        // An offset, not a pointer, because m_scratch grows as deeper frames are pushed. The
        // frame's words stay at this offset until the frame ends.
        uint32_t scratch; // start of this frame's words in Run::m_scratch
        // Stays kNone when the node does not collect or the value is a scalar. evaluated and
        // evaluatedAll then do nothing, and runUnevaluated skips its operation.
        uint32_t eval = kNone; // start of its evaluated-children bits in Run::m_eval
        // Points into the validated document and is read when an error is reported, so the
        // document must stay alive and unchanged for the whole run.
        const Value* segKey = nullptr; // Seg::Key: the member name leading here
        uint32_t segIndex = 0; // Seg::Index
        Seg seg = Seg::None;
        // Fixed when the frame is pushed. Children get either this value or a forced true, so
        // nothing below a quiet frame reports.
        bool quiet;
        bool valid = true;
        // Set before Run::call and cleared when the result is there. On the next visit to the
        // operation it tells a resume, where m_childValid holds the answer, from a first entry.
        bool awaiting = false; // a child frame runs for the current operation
        bool merge = false; // valid, it passes its evaluated bits to the frame below
    };

    // Where a reported error is: the first `frames` frames' segments, then one more.
    struct Where {
        // A frame at index fi passes fi + 1 to name its own value, since its own segment is stored
        // in the frame itself. The root call passes 0, which gives an empty path.
        size_t frames;
        Seg seg = Seg::None;
        const Value* key = nullptr;
        uint32_t index = 0;
    };

    // Names the type for the "Wrong type" message. A number with an integral value is called
    // "integer", so the text shows the narrower type that was found.
    std::string_view typeName(const Value& v)
    {
        switch (v.kind()) {
        case Kind::Null:
            return "null";
        case Kind::Bool:
            return "boolean";
        case Kind::Number:
            return schemanum::isInteger(v) ? "integer" : "number";
        case Kind::String:
            return "string";
        case Kind::Array:
            return "array";
        case Kind::Object:
            return "object";
        }
        return "";
    }

    std::string typeList(uint8_t mask, const char* orWord)
    {
        static constexpr std::pair<uint8_t, std::string_view> kNames[]
            = { { TNull, "null" }, { TBoolean, "boolean" }, { TInteger, "integer" }, { TNumber, "number" },
                  { TString, "string" }, { TArray, "array" }, { TObject, "object" } };
        std::string out;
        for (auto& [bit, name] : kNames) {
            // "number" already covers "integer", so a mask with both names just "number". A mask
            // of TInteger | TString with " or " gives "integer or string".
            if (!(mask & bit) || (bit == TInteger && (mask & TNumber)))
                continue;
            if (!out.empty())
                out += orWord;
            out += name;
        }
        return out;
    }

    // A short text for a value in a message.
    std::string shown(const Value& v, bool german)
    {
        if (v.isArray())
            return german ? "ein Array" : "an array";
        if (v.isObject())
            return german ? "ein Objekt" : "an object";
        std::string text = toJson(v);
        // The limit counts bytes of the JSON text. Starting at 77, the cut moves back while it
        // stands on a UTF-8 continuation byte, so no character is split. With a three-byte
        // character at bytes 75 to 77, the cut goes to 75 and that character is dropped whole. The
        // ellipsis takes three bytes in UTF-8, which keeps the result within 80.
        if (text.size() > 80) {
            size_t cut = 77;
            while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
                --cut;
            text.resize(cut);
            text += "…";
        }
        return text;
    }

    std::string number(double d) { return formatNumber(d); }

    std::string quotedName(std::string_view s, bool german)
    {
        return german ? "„" + std::string(s) + "“" : "\"" + std::string(s) + "\"";
    }

    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which gives one per
    // character. "é" is 0xC3 0xA9 and counts 1. The length keywords measure in these units, not in
    // bytes.
    size_t codePoints(std::string_view s)
    {
        size_t n = 0;
        for (unsigned char c : s)
            n += (c & 0xC0) != 0x80;
        return n;
    }

    // A hash that equal values (as `equals` sees them) share: numbers by value, arrays by
    // their elements in order, objects only by their member names (in any order).
    uint64_t shapeHash(const Value& root, std::vector<const Value*>& stack)
    {
        // A filter for UniqueItems: equal values must get equal hashes, while different values may
        // collide and are then told apart by `equals`. Any change here has to keep the first half,
        // or duplicates would be missed.
        uint64_t h = 0;
        auto mix = [&h](uint64_t x) { h = (h ^ x) * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull; };
        auto bytes = [](std::string_view s) {
            uint64_t x = 1469598103934665603ull;
            for (unsigned char c : s)
                x = (x ^ c) * 1099511628211ull;
            return x;
        };
        // The caller lends the stack so that its memory is reused from one element to the next. It
        // also replaces recursion, so deeply nested arrays use heap and not thread stack.
        stack.clear();
        stack.push_back(&root);
        while (!stack.empty()) {
            const Value& v = *stack.back();
            stack.pop_back();
            switch (v.kind()) {
            case Kind::Null:
                mix(1);
                break;
            case Kind::Bool:
                mix(v.toBool() ? 3 : 2);
                break;
            case Kind::Number: {
                double d = v.toNumber();
                // The comparison is true for -0 as well, and the assignment then stores +0.
                // Without it the two zeros would differ in their sign bit and hash apart although
                // they are equal.
                if (d == 0)
                    d = 0; // -0 equals 0
                uint64_t bits;
                std::memcpy(&bits, &d, 8);
                mix(bits);
                break;
            }
            case Kind::String:
                mix(bytes(v.str()) + 5);
                break;
            case Kind::Array:
                // The size goes in before the elements so that nesting counts: [[1],2] mixes the
                // sizes 2, 1 while [[1,2]] mixes 1, 2, although both hold the same numbers.
                mix(0xA000 + v.size());
                // Pushed from the back so that element 0 is popped first and the elements are
                // mixed in document order.
                for (uint32_t i = v.size(); i-- > 0;)
                    stack.push_back(&v.at(i));
                break;
            case Kind::Object: {
                // A sum does not depend on the order of its terms, so {"a":1,"b":2} and
                // {"b":2,"a":1} agree. Member values are left out, so {"a":1} and {"a":2} collide
                // and need `equals`.
                uint64_t names = 0;
                for (const Member& m : v.members())
                    names += bytes(m.key.str());
                mix(0x0B000 + v.size());
                mix(names);
                break;
            }
            }
        }
        return h;
    }

    // The state of one validation. execute looks at the top frame and runs its current operation,
    // which either finishes, pushes a child frame and returns, or sets m_stopped. When a child
    // ends, its result is left in m_childValid and the operation below is entered again to go on
    // where it left off.
    class Run {
    public:
        // A maxErrors or progressStep of 0 is raised to 1. The first failure can therefore always
        // be recorded, and the next poll always lies ahead of the current visit count.
        Run(const Program& program, const ValidateOptions& options, ValidationResult& result)
            : p(program)
            , o(options)
            , r(result)
            , m_maxErrors(std::max<size_t>(options.maxErrors, 1))
            , m_step(std::max<uint64_t>(options.progressStep, 1))
            , m_nextPoll(m_step)
        {
        }

        bool execute(const Value& instance);
        bool cancelled() const { return m_cancelled; }

    private:
        const Program& p;
        const ValidateOptions& o;
        ValidationResult& r;
        std::vector<Frame> m_stack;
        // m_scratch and m_eval are stacks running alongside m_stack: push appends a frame's words
        // and the end of the frame cuts them off again. This works because frames end in the
        // reverse order of their start.
        std::vector<uint64_t> m_scratch;
        std::vector<uint64_t> m_eval;
        // Per frame and $dynamicRef anchor name: where a $dynamicRef of that name lands (the
        // anchor of the outermost schema resource on the stack that has one), or kNone.
        std::vector<uint32_t> m_dynamic;
        // Kept as a member, like m_hashStack, so that repeated UniqueItems checks reuse the
        // memory. The contents matter only within one check.
        std::vector<std::pair<uint64_t, uint32_t>> m_hashes;
        // Member names seen by the Members operations: parsed documents share one string per
        // name and keep short names inside the handle, so a name's bits identify it and
        // repeated records skip hashing and comparing it.
        struct KeyEntry {
            uint64_t bits = 0; // never a string's bits
            uint32_t table = 0;
            uint32_t slot = 0;
            uint64_t patterns = 0; // bit j: pattern j of the table matches (up to 64 patterns)
        };
        // 4096 entries, one possible place per name and table. A collision overwrites the older
        // entry, which costs a new lookup later but does not change a result.
        static constexpr int kKeyCacheBits = 12;
        std::vector<KeyEntry> m_keys;
        std::vector<const Value*> m_hashStack;
        // The verdict of the frame that ended last. The frame below reads it when it resumes, and
        // after the root frame has ended it is the verdict of the whole run.
        bool m_childValid = true;
        // Set on cancellation and when the error limit is reached. The run functions test it
        // between children, and execute gives up on it before looking at the next frame.
        bool m_stopped = false;
        bool m_cancelled = false;
        size_t m_maxErrors;
        uint64_t m_visits = 0;
        // Expected number of visits for the progress callback, 0 when it is not known.
        uint64_t m_total = 0;
        uint64_t m_step;
        uint64_t m_nextPoll;

        // Called from call once m_visits reaches m_nextPoll, so a cancel request is noticed at the
        // latest about m_step subschema applications later. The progress callback is skipped when
        // the cancel flag is already set, and a false return from it cancels the run too.
        void poll()
        {
            m_nextPoll = m_visits + m_step;
            // Relaxed order is enough because the flag stands for itself: no other data is read on
            // the strength of it.
            bool stop = o.cancel && o.cancel->load(std::memory_order_relaxed);
            // Visits count subschema applications, so a value checked by three subschemas counts
            // three times and the count can pass the total. It is capped there. With an unknown
            // total the raw count is handed over.
            if (!stop && o.progress)
                stop = !o.progress(m_total ? std::min(m_visits, m_total) : m_visits, m_total);
            if (stop) {
                m_cancelled = true;
                m_stopped = true;
            }
        }

        void appendSegment(std::string& out, Seg seg, const Value* key, uint32_t index) const
        {
            if (seg == Seg::Index) {
                out += '/';
                out += std::to_string(index);
            } else if (seg == Seg::Key) {
                out += '/';
                appendPointerToken(out, key->str());
            }
        }

        // Builds the instance path by walking the first w.frames frames, so it has to run while
        // those frames are still on the stack. Callers test for quiet mode themselves, and nothing
        // here does it for them.
        void report(const Where& w, uint32_t site, std::string de, std::string en)
        {
            SchemaViolation v;
            for (size_t i = 0; i < w.frames; ++i)
                appendSegment(v.instancePath, m_stack[i].seg, m_stack[i].segKey, m_stack[i].segIndex);
            appendSegment(v.instancePath, w.seg, w.key, w.index);
            const Site& s = p.sites[site];
            v.schemaPath = p.sitePath(site);
            // A site without a keyword is shown as "false", the boolean schema that refuses
            // everything.
            v.keyword = s.keyword.empty() ? "false" : s.keyword;
            v.messageDe = std::move(de);
            v.messageEn = std::move(en);
            r.errors.push_back(std::move(v));
            // Tested after the error is stored, so with a limit of 1 the first error is kept and
            // ends the run. truncated thus says that the walk ended early, not that further errors
            // are known to exist.
            if (r.errors.size() >= m_maxErrors) {
                r.truncated = true;
                m_stopped = true;
            }
        }

        bool check(const Op& op, const Value& v, bool quiet, const Where& where);
        bool checks(uint32_t node, const Value& v, bool quiet, const Where& where);
        // The caller sets awaiting before the call. On a false return it must leave at once
        // without touching its Frame pointer, because the push may have moved m_stack. On a true
        // return it clears awaiting and handles `ok` itself.
        bool call(size_t frames, const Value* inst, uint32_t node, bool quiet, Seg seg, const Value* key,
            uint32_t index, bool& ok);
        void push(const Value* inst, uint32_t node, bool quiet, Seg seg, const Value* key, uint32_t index);

        // The frame's current operation is done.
        static void next(Frame& f)
        {
            // Must not be called after failed has returned false: op is then already opEnd, and
            // one more step would carry it past the equality test with which execute recognises
            // the end of a frame.
            ++f.op;
            f.step = f.aux = f.count = 0;
        }
        // A failure inside the frame: a quiet frame is finished with it.
        static bool failed(Frame& f)
        {
            // The return value tells the caller whether to go on. A loud frame notes the failure
            // and continues to collect errors. A quiet one jumps to opEnd, so the caller returns
            // and execute removes the frame.
            f.valid = false;
            if (f.quiet) {
                f.op = f.opEnd;
                return false;
            }
            return true;
        }

        // The evaluated-children bits of a frame (when it keeps them).
        void evaluated(const Frame& f, uint32_t index)
        {
            // The index is the position of the member or element in the value, 64 to a word: index
            // 70 is bit 6 of the frame's second word.
            if (f.eval != kNone)
                m_eval[f.eval + index / 64] |= uint64_t(1) << (index % 64);
        }
        void evaluatedAll(const Frame& f)
        {
            if (f.eval == kNone)
                return;
            // Full words are filled first, then the rest. For 70 children word 0 becomes all ones
            // and word 1 gets its low 6 bits.
            const uint32_t n = f.inst->size();
            for (uint32_t w = 0; w < n / 64; ++w)
                m_eval[f.eval + w] = ~uint64_t(0);
            // With 128 children there is no partial word, and index n / 64 would lie behind the
            // frame's two words, so the last write has to be skipped.
            if (n % 64)
                m_eval[f.eval + n / 64] |= (uint64_t(1) << (n % 64)) - 1;
        }
        bool isEvaluated(const Frame& f, uint32_t index) const
        {
            // Does not test for kNone, so it may be called just for frames that keep bits.
            // runUnevaluated leaves before this when there are none.
            return (m_eval[f.eval + index / 64] >> (index % 64)) & 1;
        }
        uint32_t dynamicTarget(size_t fi, const Op& op) const;

        const KeyEntry& keyInfo(uint32_t table, const Value& key);
        void runMembers(size_t fi, const Op& op);
        void runItems(size_t fi, const Op& op);
        void runTupleItems(size_t fi, const Op& op);
        void runContains(size_t fi, const Op& op);
        void runPropertyNames(size_t fi, const Op& op);
        void runSameValue(size_t fi, const Op& op);
        void runUnevaluated(size_t fi, const Op& op);
    };

    // Runs one operation that needs nothing but the value. A keyword for another type passes: a
    // minimum on a string or a maxLength on a number returns true. The result is the same in both
    // modes, and quiet decides only whether an error is written.
    bool Run::check(const Op& op, const Value& v, bool quiet, const Where& where)
    {
        // Takes a function instead of finished texts, so that messages are built just for errors
        // that are reported. In quiet mode a failing anyOf branch costs no string work.
        auto fail = [&](auto&& messages) {
            if (!quiet) {
                auto [de, en] = messages();
                report(where, op.site, std::move(de), std::move(en));
            }
            return false;
        };
        using Texts = std::pair<std::string, std::string>;
        switch (op.code) {
        case OpCode::False:
            return fail([] {
                return Texts("Hier ist kein Wert erlaubt (Schema false)", "No value is allowed here (schema false)");
            });
        case OpCode::Type: {
            uint8_t bit = 0;
            switch (v.kind()) {
            case Kind::Null:
                bit = TNull;
                break;
            case Kind::Bool:
                bit = TBoolean;
                break;
            case Kind::Number:
                bit = TNumber;
                break;
            case Kind::String:
                bit = TString;
                break;
            case Kind::Array:
                bit = TArray;
                break;
            case Kind::Object:
                bit = TObject;
                break;
            }
            // Numbers carry the TNumber bit, whole or not. If the mask has TInteger alone, the
            // first test fails and the value itself decides, so 3 passes "integer" and 3.5 does
            // not.
            if ((op.mask & bit) || (bit == TNumber && (op.mask & TInteger) && schemanum::isInteger(v)))
                return true;
            return fail([&] {
                return Texts("Falscher Typ: " + std::string(typeName(v)) + ", erwartet: " + typeList(op.mask, " oder "),
                    "Wrong type: " + std::string(typeName(v)) + ", expected " + typeList(op.mask, " or "));
            });
        }
        case OpCode::Const:
            if (equals(v, p.constants[op.a]))
                return true;
            return fail([&] {
                return Texts("Wert muss " + shown(p.constants[op.a], true) + " sein",
                    "Value must be " + shown(p.constants[op.a], false));
            });
        case OpCode::Enum:
            // The allowed values lie side by side in p.constants, from op.a up to op.a + op.b. An
            // empty list fails for any value.
            for (uint32_t i = 0; i < op.b; ++i)
                if (equals(v, p.constants[op.a + i]))
                    return true;
            return fail([&] {
                std::string de, en;
                // The message lists ten values at most and marks a longer list with an ellipsis.
                // The comparison above still covers them all.
                for (uint32_t i = 0; i < op.b && i < 10; ++i) {
                    de += (i ? ", " : "") + shown(p.constants[op.a + i], true);
                    en += (i ? ", " : "") + shown(p.constants[op.a + i], false);
                }
                if (op.b > 10) {
                    de += ", …";
                    en += ", …";
                }
                return Texts("Wert " + shown(v, true) + " ist keiner der erlaubten Werte: " + de,
                    "Value " + shown(v, false) + " is not one of the allowed values: " + en);
            });
        case OpCode::Minimum:
        case OpCode::Maximum:
        case OpCode::ExclusiveMinimum:
        case OpCode::ExclusiveMaximum: {
            if (!v.isNumber())
                return true;
            // The literals 9007199254740993 and 9007199254740992 become the same binary64 value,
            // so comparing doubles alone would call them equal. Such a tie goes to compareToBound
            // along with the bound's stored decimal form.
            const double d = v.toNumber();
            // Most values differ from the bound as binary64; only a tie needs the literals.
            const int c = d < op.number ? -1
                : d > op.number         ? 1
                                        : schemanum::compareToBound(v, op.number, p.decimals[op.a]);
            // c is the sign of value against bound. For value 5 and bound 5 it is 0, which
            // satisfies Minimum and Maximum and fails both exclusive forms.
            const bool ok = op.code == OpCode::Minimum ? c >= 0
                : op.code == OpCode::Maximum           ? c <= 0
                : op.code == OpCode::ExclusiveMinimum  ? c > 0
                                                       : c < 0;
            if (ok)
                return true;
            return fail([&] {
                const std::string x = shown(v, false), b = number(op.number);
                switch (op.code) {
                case OpCode::Minimum:
                    return Texts(x + " ist kleiner als das Minimum " + b, x + " is less than the minimum " + b);
                case OpCode::Maximum:
                    return Texts(x + " ist größer als das Maximum " + b, x + " is greater than the maximum " + b);
                case OpCode::ExclusiveMinimum:
                    return Texts(x + " muss größer als " + b + " sein", x + " must be greater than " + b);
                default:
                    return Texts(x + " muss kleiner als " + b + " sein", x + " must be less than " + b);
                }
            });
        }
        case OpCode::MultipleOf:
            if (!v.isNumber() || schemanum::isMultipleOf(v, op.number, p.decimals[op.a]))
                return true;
            return fail([&] {
                return Texts(shown(v, true) + " ist kein Vielfaches von " + number(op.number),
                    shown(v, false) + " is not a multiple of " + number(op.number));
            });
        case OpCode::MinLength:
        case OpCode::MaxLength: {
            if (!v.isString())
                return true;
            const std::string_view s = v.str();
            // Code points never outnumber bytes: most strings are settled by their size.
            const double limit = op.number;
            bool ok;
            // The byte count settles MaxLength when it is within the limit and MinLength when it
            // is below it; otherwise characters are counted. "Größe" has 7 bytes and 5 characters:
            // it passes a maximum of 5 after counting, and fails a minimum of 6 although 7 bytes
            // would reach it.
            if (op.code == OpCode::MaxLength)
                ok = static_cast<double>(s.size()) <= limit || static_cast<double>(codePoints(s)) <= limit;
            else
                ok = static_cast<double>(s.size()) >= limit && static_cast<double>(codePoints(s)) >= limit;
            if (ok)
                return true;
            return fail([&] {
                const std::string n = number(limit);
                return op.code == OpCode::MaxLength ? Texts("Zeichenkette ist länger als " + n + " Zeichen",
                           "String is longer than " + n + " characters")
                                                    : Texts("Zeichenkette ist kürzer als " + n + " Zeichen",
                                                        "String is shorter than " + n + " characters");
            });
        }
        case OpCode::MinItems:
        case OpCode::MaxItems: {
            if (!v.isArray())
                return true;
            // A 32-bit size is exact as a double, so the comparison loses nothing, and limits too
            // large for an integer type still compare correctly.
            const double n = v.size();
            if (op.code == OpCode::MinItems ? n >= op.number : n <= op.number)
                return true;
            return fail([&] {
                const std::string b = number(op.number);
                return op.code == OpCode::MaxItems
                    ? Texts("Array hat mehr als " + b + " Elemente", "Array has more than " + b + " items")
                    : Texts("Array hat weniger als " + b + " Elemente", "Array has fewer than " + b + " items");
            });
        }
        case OpCode::MinProperties:
        case OpCode::MaxProperties: {
            if (!v.isObject())
                return true;
            const double n = v.size();
            if (op.code == OpCode::MinProperties ? n >= op.number : n <= op.number)
                return true;
            return fail([&] {
                const std::string b = number(op.number);
                return op.code == OpCode::MaxProperties
                    ? Texts("Objekt hat mehr als " + b + " Eigenschaften", "Object has more than " + b + " properties")
                    : Texts(
                        "Objekt hat weniger als " + b + " Eigenschaften", "Object has fewer than " + b + " properties");
            });
        }
        case OpCode::Format: {
            if (!v.isString())
                return true;
            // Here the mask field carries the number of the format, not type bits as in the Type
            // operation.
            const auto format = static_cast<schemaformat::Format>(op.mask);
            if (schemaformat::check(format, v.str(), p.regex))
                return true;
            return fail([&] {
                const std::string name(schemaformat::name(format));
                return Texts(
                    shown(v, true) + " hat nicht das Format " + name, shown(v, false) + " is not a valid " + name);
            });
        }
        case OpCode::Pattern:
            // regexes and regexSources are indexed by the same op.a: one holds the compiled
            // pattern, the other its text for the message. They must stay parallel.
            if (!v.isString() || p.regexes[op.a]->search(v.str()))
                return true;
            return fail([&] {
                const std::string& pattern = p.regexSources[op.a];
                return Texts(shown(v, true) + " passt nicht zum Muster " + quotedName(pattern, true),
                    shown(v, false) + " does not match the pattern " + quotedName(pattern, false));
            });
        case OpCode::UniqueItems: {
            if (!v.isArray() || v.size() < 2)
                return true;
            uint32_t first = 0, second = 0;
            bool duplicate = false;
            // Up to 16 elements are compared pair by pair, at most 120 comparisons, without any
            // hashing. This path names the duplicate pair with the lowest first index.
            if (v.size() <= 16) {
                for (uint32_t i = 0; i < v.size() && !duplicate; ++i)
                    for (uint32_t j = i + 1; j < v.size(); ++j)
                        if (equals(v.at(i), v.at(j))) {
                            first = i;
                            second = j;
                            duplicate = true;
                            break;
                        }
            } else {
                // Larger arrays are sorted by hash so that equal elements become neighbours, which
                // avoids comparing all pairs: 1000 elements would make 499500 of them.
                m_hashes.clear();
                for (uint32_t i = 0; i < v.size(); ++i)
                    m_hashes.push_back({ shapeHash(v.at(i), m_hashStack), i });
                std::sort(m_hashes.begin(), m_hashes.end());
                // Compares within a run of equal hashes only. `equals` has the last word because
                // unequal elements may share a hash. If there are several duplicate pairs, the
                // hash order decides which one is named.
                for (size_t i = 0; i < m_hashes.size() && !duplicate; ++i)
                    for (size_t j = i + 1; j < m_hashes.size() && m_hashes[j].first == m_hashes[i].first; ++j)
                        if (equals(v.at(m_hashes[i].second), v.at(m_hashes[j].second))) {
                            first = std::min(m_hashes[i].second, m_hashes[j].second);
                            second = std::max(m_hashes[i].second, m_hashes[j].second);
                            duplicate = true;
                            break;
                        }
            }
            if (!duplicate)
                return true;
            return fail([&] {
                const std::string a = std::to_string(first), b = std::to_string(second);
                return Texts("Elemente " + a + " und " + b + " sind gleich", "Items " + a + " and " + b + " are equal");
            });
        }
        default:
            return true; // operations on children: not for a scalar
        }
    }

    // The frameless path, used by call for nodes made of checks and for scalars where the child
    // operations have no effect. Scratch words and evaluated bits are not needed here.
    bool Run::checks(uint32_t node, const Value& v, bool quiet, const Where& where)
    {
        const Node& n = p.nodes[node];
        bool ok = true;
        for (uint32_t i = n.firstOp, end = n.firstOp + n.opCount; i < end; ++i) {
            const Op& op = p.ops[i];
            // Leaves at the first operation on children, so the checks of a node have to come
            // before them in p.ops. A check listed behind one would not run here.
            if (op.code > kLastCheck)
                break;
            if (!check(op, v, quiet, where)) {
                ok = false;
                // A quiet caller needs just the verdict, so the first failure ends the loop. A
                // loud one goes on, and a value that is both too short and mismatched gets two
                // errors.
                if (quiet || m_stopped)
                    break;
            }
        }
        return ok;
    }

    // Sets up a frame for a subschema and reserves its scratch words, its evaluated bits and its
    // row of dynamic anchors. Nothing is checked yet: execute starts on the first operation in its
    // next round.
    void Run::push(const Value* inst, uint32_t node, bool quiet, Seg seg, const Value* key, uint32_t index)
    {
        const Node& n = p.nodes[node];
        Frame f;
        f.inst = inst;
        f.node = node;
        f.op = n.firstOp;
        f.opEnd = n.firstOp + n.opCount;
        f.scratch = static_cast<uint32_t>(m_scratch.size());
        f.seg = seg;
        f.segKey = key;
        f.segIndex = index;
        f.quiet = quiet;
        // The new words are zeroed by resize, so the "seen" bits of runMembers start empty even
        // where an earlier frame used the same memory.
        m_scratch.resize(m_scratch.size() + n.scratchWords, 0);
        if (n.collects && inst->isContainer()) {
            // One bit per child, rounded up to whole words: 64 children take one word, 65 take
            // two, and an empty container takes none.
            f.eval = static_cast<uint32_t>(m_eval.size());
            m_eval.resize(m_eval.size() + (inst->size() + 63) / 64, 0);
        }
        // A subschema over the frame's own value: what it evaluates counts for the frame.
        f.merge = !m_stack.empty() && m_stack.back().eval != kNone && m_stack.back().inst == inst;
        if (!p.dynamicAnchors.empty()) {
            // Each anchor name's outermost anchor so far: the one below, else this resource's.
            const size_t names = p.anchorNames.size(), row = m_stack.size() * names;
            // m_dynamic holds one row of `names` entries per frame. With 3 names, the frame at
            // depth 2 owns entries 6 to 8 and inherits from 3 to 5.
            m_dynamic.resize(row + names, kNone);
            for (size_t i = 0; i < names; ++i) {
                // A target found further out wins over the anchor of this frame's own resource.
                // That order is what makes a $dynamicRef land in the outermost resource. Copying
                // the row also saves a search through the stack when the reference is followed.
                if (row > 0 && m_dynamic[row - names + i] != kNone) {
                    m_dynamic[row + i] = m_dynamic[row - names + i];
                } else if (n.resource != kNone) {
                    auto it = p.dynamicAnchors.find(uint64_t(n.resource) << 32 | i);
                    m_dynamic[row + i] = it == p.dynamicAnchors.end() ? kNone : it->second;
                }
            }
        }
        // Comes last because merge and the row above are worked out from the stack as it was
        // without this frame. From here on older Frame pointers may be dangling.
        m_stack.push_back(f);
    }

    // Applies a subschema to a value: at once when it needs no frame (true, result in
    // `ok`), else by pushing a frame (false; the caller resumes when the frame is done).
    bool Run::call(size_t frames, const Value* inst, uint32_t node, bool quiet, Seg seg, const Value* key,
        uint32_t index, bool& ok)
    {
        // Counted for frameless applications too, so progress moves on in long arrays of scalars.
        // A poll that stops the run does not undo this call; the callers notice m_stopped
        // afterwards.
        if (++m_visits >= m_nextPoll)
            poll();
        const Node& n = p.nodes[node];
        // A node without operations accepts any value, like the schema true, so no frame is spent
        // on it.
        if (n.opCount == 0) {
            ok = true;
            return true;
        }
        // Skipping the frame loses no evaluated bits: checks do not look at children, and a scalar
        // has none.
        if (n.checksOnly || (n.scalarChecksOnly && !inst->isContainer())) {
            ok = checks(node, *inst, quiet, Where { frames, seg, key, index });
            return true;
        }
        push(inst, node, quiet, seg, key, index);
        return false;
    }

    const Run::KeyEntry& Run::keyInfo(uint32_t table, const Value& key)
    {
        // Allocated at the first use, so schemas without member operations do not pay for the 4096
        // entries.
        if (m_keys.empty())
            m_keys.resize(size_t(1) << kKeyCacheBits);
        const uint64_t bits = key.bits();
        // The table number is mixed in because the same name has a different slot in another
        // table. After the multiplication the top 12 bits choose the entry, as those depend on all
        // the lower bits.
        const uint64_t mixed = (bits ^ (bits >> 29) ^ (uint64_t(table) << 32)) * 0x9E3779B97F4A7C15ull;
        KeyEntry& e = m_keys[mixed >> (64 - kKeyCacheBits)];
        // The returned reference is good until the next keyInfo call, which may refill the same
        // entry. Callers read the one field they need at once.
        if (e.bits == bits && e.table == table)
            return e;
        const MemberTable& t = p.members[table];
        // A miss fills the entry completely, name slot and pattern bits together, so a later hit
        // can answer either question.
        e.bits = bits;
        e.table = table;
        e.slot = t.find(key.str());
        e.patterns = 0;
        // Bits exist for the first 64 patterns. runMembers searches the ones beyond that directly
        // for each member.
        for (size_t j = 0; j < t.patterns.size() && j < 64; ++j)
            if (p.regexes[t.patterns[j].regex]->search(key.str()))
                e.patterns |= uint64_t(1) << j;
        return e;
    }

    // properties, patternProperties, additionalProperties, required and dependencies in one
    // pass over the members. step: member; aux: 0 properties, 1..n patterns, n+1 additional;
    // count: whether properties or a pattern took the member. After the members, step
    // counts on through the dependencies.
    void Run::runMembers(size_t fi, const Op& op)
    {
        Frame* f = &m_stack[fi];
        const Value& obj = *f->inst;
        if (!obj.isObject()) {
            next(*f);
            return;
        }
        const MemberTable& t = p.members[op.a];
        const uint32_t size = obj.size();
        const uint32_t patterns = static_cast<uint32_t>(t.patterns.size());
        // The phase in aux was chosen before the call so that one increment leads to the next: a
        // properties call leaves 0 and resumes at pattern 1, pattern 2 resumes at 3. A loud
        // failure is noted and the member goes on through its remaining phases.
        if (f->awaiting) {
            f->awaiting = false;
            if (!m_childValid && !failed(*f))
                return;
            ++f->aux; // past the phase whose subschema just ran
        }
        while (f->step < size) {
            const Value& key = obj.keyAt(f->step);
            const Value& value = obj.at(f->step);
            bool ok = true;
            if (f->aux == 0) {
                f->aux = 1;
                const uint32_t slot = keyInfo(op.a, key).slot;
                if (slot != kNone) {
                    // Marks the name as present for required and dependencies, including names
                    // listed there without a schema of their own.
                    m_scratch[f->scratch + slot / 64] |= uint64_t(1) << (slot % 64);
                    // A name known just from required or dependencies has no schema here. count
                    // stays 0 for it, so unless a pattern matches, additionalProperties still
                    // judges it.
                    if (t.schemas[slot] != kNone) {
                        f->count = 1;
                        evaluated(*f, f->step);
                        // Back to phase 0 while a child may be pending, because resuming adds one.
                        // If the call finishes at once, aux is set to 1 by hand to reach the same
                        // state.
                        f->aux = 0;
                        f->awaiting = true;
                        if (!call(fi + 1, &value, t.schemas[slot], f->quiet, Seg::Key, &key, 0, ok))
                            return;
                        f->awaiting = false;
                        f->aux = 1;
                        if (!ok && !failed(*f))
                            return;
                    }
                }
            }
            // Unlike the lookup in properties, this goes through all the patterns, since a member
            // must satisfy each one that matches its name. Pattern number aux is entry aux - 1, so
            // aux 64 is the last one answered from the cached bits.
            while (f->aux >= 1 && f->aux <= patterns) {
                const auto& pattern = t.patterns[f->aux - 1];
                const bool matches = f->aux <= 64 ? (keyInfo(op.a, key).patterns >> (f->aux - 1)) & 1
                                                  : p.regexes[pattern.regex]->search(key.str());
                if (matches) {
                    f->count = 1;
                    evaluated(*f, f->step);
                    f->awaiting = true;
                    if (!call(fi + 1, &value, pattern.node, f->quiet, Seg::Key, &key, 0, ok))
                        return;
                    f->awaiting = false;
                    if (!ok && !failed(*f))
                        return;
                }
                ++f->aux;
            }
            if (f->aux == patterns + 1 && !f->count && t.additionalPresent)
                evaluated(*f, f->step);
            if (f->aux == patterns + 1 && !f->count && t.additional != kNone) {
                // For additionalProperties: false the error is written here, against the member's
                // path and the keyword's own site, without calling a subschema.
                if (t.additionalFalse) {
                    if (!f->quiet)
                        report(Where { fi + 1, Seg::Key, &key, 0 }, t.siteAdditional,
                            "Eigenschaft " + quotedName(key.str(), true) + " ist nicht erlaubt",
                            "Property " + quotedName(key.str(), false) + " is not allowed");
                    if (!failed(*f))
                        return;
                } else {
                    f->aux = patterns + 2; // resuming goes past this phase
                    f->awaiting = true;
                    if (!call(fi + 1, &value, t.additional, f->quiet, Seg::Key, &key, 0, ok))
                        return;
                    f->awaiting = false;
                    if (!ok && !failed(*f))
                        return;
                }
            }
            if (m_stopped)
                return;
            // The next member starts in phase 0 and counts as taken by nobody. Without clearing
            // count, one matched member would exempt the following ones from additionalProperties.
            ++f->step;
            f->aux = 0;
            f->count = 0;
        }
        auto seen = [&](uint32_t slot) { return (m_scratch[f->scratch + slot / 64] >> (slot % 64)) & 1; };
        // True just on the first arrival behind the members. A dependency raises step before it
        // pushes a frame, so a resume finds step above size and missing names are not reported
        // twice. An empty object gets here with step 0.
        if (f->step == size) {
            for (uint32_t slot : t.required) {
                if (seen(slot))
                    continue;
                if (!f->quiet)
                    report(Where { fi + 1 }, t.siteRequired,
                        "Pflichteigenschaft " + quotedName(t.names[slot], true) + " fehlt",
                        "Required property " + quotedName(t.names[slot], false) + " is missing");
                if (!failed(*f) || m_stopped)
                    return;
            }
        }
        // Dependencies: step - size is the next one.
        while (f->step - size < t.dependencies.size()) {
            const auto& d = t.dependencies[f->step - size];
            // Advanced before the subschema runs, so that a resume continues with the next
            // dependency instead of repeating this one.
            ++f->step;
            if (!seen(d.slot))
                continue;
            // The names this one demands: if "card" asks for "address" and "zip" and the object
            // has "card" alone, a loud frame reports two errors, both at the path of the object.
            for (uint32_t name : d.names) {
                if (seen(name))
                    continue;
                if (!f->quiet)
                    report(Where { fi + 1 }, d.site,
                        quotedName(t.names[d.slot], true) + " verlangt die Eigenschaft "
                            + quotedName(t.names[name], true),
                        quotedName(t.names[d.slot], false) + " requires property " + quotedName(t.names[name], false));
                if (!failed(*f) || m_stopped)
                    return;
            }
            if (d.node != kNone) {
                bool ok = true;
                f->awaiting = true;
                // Applied to the object itself, not to a member. push therefore sets merge, and
                // what the subschema evaluates counts for this frame if it is valid.
                if (!call(fi + 1, f->inst, d.node, f->quiet, Seg::None, nullptr, 0, ok))
                    return;
                f->awaiting = false;
                if (!ok && !failed(*f))
                    return;
            }
            if (m_stopped)
                return;
        }
        next(*f);
    }

    // Applies one subschema, op.a, to all elements. step is the element in progress and moves on
    // only once its result is known, whether that came at once or through a child frame.
    void Run::runItems(size_t fi, const Op& op)
    {
        Frame* f = &m_stack[fi];
        const Value& arr = *f->inst;
        if (!arr.isArray()) {
            next(*f);
            return;
        }
        if (f->awaiting) {
            f->awaiting = false;
            if (!m_childValid && !failed(*f))
                return;
            ++f->step;
        }
        const uint32_t size = arr.size();
        while (f->step < size) {
            if (m_stopped)
                return;
            bool ok = true;
            f->awaiting = true;
            if (!call(fi + 1, &arr.at(f->step), op.a, f->quiet, Seg::Index, nullptr, f->step, ok))
                return;
            f->awaiting = false;
            if (!ok && !failed(*f))
                return;
            ++f->step;
        }
        // Elements that failed are marked too. In a loud frame this keeps a later unevaluatedItems
        // from reporting them a second time, and an invalid frame does not pass its bits on
        // anyway.
        evaluatedAll(*f);
        next(*f);
    }

    void Run::runTupleItems(size_t fi, const Op& op)
    {
        Frame* f = &m_stack[fi];
        const Value& arr = *f->inst;
        if (!arr.isArray()) {
            next(*f);
            return;
        }
        if (f->awaiting) {
            f->awaiting = false;
            if (!m_childValid && !failed(*f))
                return;
            ++f->step;
        }
        const uint32_t size = arr.size();
        while (f->step < size) {
            if (m_stopped)
                return;
            // The first op.b elements have their own subschemas in p.lists, and op.c serves the
            // rest. With op.b = 2, elements 0 and 1 use op.a and op.a + 1, and element 2 onwards
            // uses op.c.
            const uint32_t node = f->step < op.b ? p.lists[op.a + f->step] : op.c;
            // Leaves before anything is marked, so the elements behind the tuple stay open for
            // unevaluatedItems.
            if (node == kNone)
                break; // no additionalItems: anything goes
            evaluated(*f, f->step);
            // A refusing schema for the rest gives one error for the whole array instead of one
            // per extra element, hence the path of the array and the break.
            if (f->step >= op.b && p.nodes[node].alwaysFalse) {
                if (!f->quiet) {
                    const std::string n = std::to_string(op.b);
                    // The site of this error travels in the operation's number field. A 32-bit
                    // index is exact as a double, so the cast gives it back unchanged.
                    report(Where { fi + 1 }, static_cast<uint32_t>(op.number),
                        "Array hat mehr als " + n + " Elemente (weitere sind nicht erlaubt)",
                        "Array has more than " + n + " items (no additional items allowed)");
                }
                if (!failed(*f))
                    return;
                break;
            }
            bool ok = true;
            f->awaiting = true;
            if (!call(fi + 1, &arr.at(f->step), node, f->quiet, Seg::Index, nullptr, f->step, ok))
                return;
            f->awaiting = false;
            if (!ok && !failed(*f))
                return;
            ++f->step;
        }
        next(*f);
    }

    // contains with minContains (b, 1 when absent) and maxContains (c): step is the element,
    // count the matches so far. It stops as soon as the outcome is settled, unless the
    // matches must be recorded as evaluated.
    void Run::runContains(size_t fi, const Op& op)
    {
        Frame* f = &m_stack[fi];
        const Value& arr = *f->inst;
        if (!arr.isArray()) {
            next(*f);
            return;
        }
        const bool recordAll = (op.mask & kContainsEvaluates) && f->eval != kNone;
        // Without a maximum, reaching op.b matches is enough: for minContains 2 the walk ends at
        // the second match. With op.b = 0 it ends before the first element. With a maximum, later
        // elements can still spoil the result.
        auto settled = [&] { return f->count >= op.b && op.c == kNone && !recordAll; };
        if (f->awaiting) {
            f->awaiting = false;
            if (m_childValid) {
                ++f->count;
                if (op.mask & kContainsEvaluates)
                    evaluated(*f, f->step);
            }
            ++f->step;
        }
        // Also ends once the maximum is passed: for maxContains 3 the fourth match settles the
        // failure.
        while (f->step < arr.size() && !settled() && (op.c == kNone || f->count <= op.c)) {
            if (m_stopped)
                return;
            bool ok = true;
            f->awaiting = true;
            // Runs quietly in any case, because an element that does not match is no error, just
            // one that is not counted.
            if (!call(fi + 1, &arr.at(f->step), op.a, true, Seg::Index, nullptr, f->step, ok))
                return;
            f->awaiting = false;
            if (ok) {
                ++f->count;
                if (op.mask & kContainsEvaluates)
                    evaluated(*f, f->step);
            }
            ++f->step;
        }
        if (f->count >= op.b && (op.c == kNone || f->count <= op.c)) {
            next(*f);
            return;
        }
        if (!f->quiet) {
            // The two failures belong to different keywords: too few matches are reported at
            // op.site, too many at op.d. An empty array with op.b = 1 takes the first branch.
            if (f->count < op.b && op.b == 1)
                report(Where { fi + 1 }, op.site, "Kein Element passt zum Schema von „contains“",
                    "No item matches the \"contains\" schema");
            else if (f->count < op.b)
                report(Where { fi + 1 }, op.site,
                    "Weniger als " + std::to_string(op.b) + " Elemente passen zum Schema von „contains“",
                    "Fewer than " + std::to_string(op.b) + " items match the \"contains\" schema");
            else
                report(Where { fi + 1 }, op.d,
                    "Mehr als " + std::to_string(op.c) + " Elemente passen zum Schema von „contains“",
                    "More than " + std::to_string(op.c) + " items match the \"contains\" schema");
        }
        // In quiet mode failed has already moved the frame to its end, so next may follow only
        // when it returns true.
        if (failed(*f))
            next(*f);
    }

    // The names are themselves string values, so they go through call like any other value. A name
    // that needs a frame is resumed at the same step, as with array elements.
    void Run::runPropertyNames(size_t fi, const Op& op)
    {
        Frame* f = &m_stack[fi];
        const Value& obj = *f->inst;
        if (!obj.isObject()) {
            next(*f);
            return;
        }
        // Reports one error per bad name, placed at the object since a name has no path of its
        // own. The reasons inside the subschema are not shown, because it runs quietly.
        auto bad = [&](uint32_t i) {
            if (!f->quiet)
                report(Where { fi + 1 }, op.site,
                    "Eigenschaftsname " + quotedName(obj.keyAt(i).str(), true) + " ist ungültig",
                    "Property name " + quotedName(obj.keyAt(i).str(), false) + " is invalid");
            return failed(*f);
        };
        if (f->awaiting) {
            f->awaiting = false;
            if (!m_childValid && !bad(f->step))
                return;
            ++f->step;
        }
        while (f->step < obj.size()) {
            if (m_stopped)
                return;
            bool ok = true;
            f->awaiting = true;
            if (!call(fi + 1, &obj.keyAt(f->step), op.a, true, Seg::None, nullptr, 0, ok))
                return;
            f->awaiting = false;
            if (!ok && !bad(f->step))
                return;
            ++f->step;
        }
        next(*f);
    }

    // $ref, allOf, anyOf, oneOf, not, if/then/else: subschemas over the frame's own value.
    // step: the subschema; count: matches (oneOf), the `if` result (if/then/else).
    void Run::runSameValue(size_t fi, const Op& op)
    {
        Frame* f = &m_stack[fi];
        const Where here { fi + 1 };
        bool ok = true;
        bool resumed = false;
        // Brings both ways of getting a result together: after this, `ok` holds the child's
        // verdict whether it comes from a finished frame or from a call that returned at once.
        if (f->awaiting) {
            f->awaiting = false;
            ok = m_childValid;
            resumed = true;
        }
        switch (op.code) {
        case OpCode::Ref:
        case OpCode::DynamicRef:
            if (!resumed) {
                // The target may lie further up the same schema, as in a recursive tree. Each turn
                // then adds a frame on the heap instead of a level of recursion.
                const uint32_t target = op.code == OpCode::Ref ? op.a : dynamicTarget(fi, op);
                f->awaiting = true;
                if (!call(fi + 1, f->inst, target, f->quiet, Seg::None, nullptr, 0, ok))
                    return;
                f->awaiting = false;
            }
            // Success and a loud failure both go on to the next operation. A quiet failure has
            // already finished the frame.
            if (ok || failed(*f))
                next(*f);
            return;
        case OpCode::AllOf:
            while (true) {
                if (resumed) {
                    resumed = false;
                    if (!ok && !failed(*f))
                        return;
                    ++f->step;
                }
                // Tested after the last result was dealt with, so step counts finished subschemas.
                // On a stop the loop just leaves, and execute ends the run before anything else
                // happens.
                if (f->step == op.b || m_stopped)
                    break;
                f->awaiting = true;
                if (!call(fi + 1, f->inst, p.lists[op.a + f->step], f->quiet, Seg::None, nullptr, 0, ok))
                    return;
                f->awaiting = false;
                resumed = true;
            }
            next(*f);
            return;
        case OpCode::AnyOf:
        case OpCode::OneOf:
            while (true) {
                if (resumed) {
                    resumed = false;
                    // The first match settles anyOf unless evaluated bits are collected. In that
                    // case the other alternatives run too, and count stays 1 however many match.
                    if (ok && op.code == OpCode::AnyOf) {
                        // Every alternative that matches adds what it evaluated.
                        if (f->eval == kNone) {
                            next(*f);
                            return;
                        }
                        f->count = 1;
                    } else if (ok) {
                        // A second match settles the failure, so the remaining alternatives are
                        // not tried. If alternatives 0 and 2 match, aux still holds 0 and step is
                        // 2, and the message names both.
                        if (++f->count == 2) {
                            const std::string a = std::to_string(f->aux), b = std::to_string(f->step);
                            if (!f->quiet)
                                report(here, op.site,
                                    "Wert passt zu mehr als einer Alternative (" + a + " und " + b + ")",
                                    "Value matches more than one alternative (" + a + " and " + b + ")");
                            if (failed(*f))
                                next(*f);
                            return;
                        }
                        f->aux = f->step; // the first match, for the message
                    }
                    ++f->step;
                }
                if (f->step == op.b || m_stopped)
                    break;
                f->awaiting = true;
                // Quiet, because a failing alternative is normal. The price is that the final
                // message cannot say why each one failed.
                if (!call(fi + 1, f->inst, p.lists[op.a + f->step], true, Seg::None, nullptr, 0, ok))
                    return;
                f->awaiting = false;
                resumed = true;
            }
            // Reached after all alternatives: one match for oneOf, or at least one for anyOf while
            // collecting. Zero matches fall through to the error.
            if (f->count == 1) {
                next(*f);
                return;
            }
            // A stopped run has not tried all the alternatives, so "matches none" would not be
            // established.
            if (!f->quiet && !m_stopped)
                report(
                    here, op.site, "Wert passt zu keiner der Alternativen", "Value matches none of the alternatives");
            if (failed(*f))
                next(*f);
            return;
        case OpCode::Not:
            if (!resumed) {
                f->awaiting = true;
                if (!call(fi + 1, f->inst, op.a, true, Seg::None, nullptr, 0, ok)) {
                    // A subschema that matches under `not` must not contribute evaluated children.
                    // push set merge because the value is the same, so it is cleared on the new
                    // top frame; f must not be used any more at this point.
                    m_stack.back().merge = false;
                    return;
                }
                f->awaiting = false;
            }
            // The sense is reversed: a failing subschema lets the operation pass.
            if (!ok) {
                next(*f);
                return;
            }
            if (!f->quiet)
                report(here, op.site, "Wert darf nicht zum Schema von „not“ passen",
                    "Value must not match the \"not\" schema");
            if (failed(*f))
                next(*f);
            return;
        case OpCode::IfThenElse:
            // step 0: `if` runs; step 1: then or else runs. An `if` alone runs only for what
            // it evaluates.
            if (op.b == kNone && op.c == kNone && f->eval == kNone) {
                next(*f);
                return;
            }
            while (true) {
                if (resumed) {
                    resumed = false;
                    if (f->step == 0) {
                        f->step = 1;
                        // Keeps the verdict of `if` while the branch runs, since m_childValid will
                        // be overwritten. A false verdict chooses the branch and does not fail the
                        // frame.
                        f->count = ok;
                    } else {
                        if (ok || failed(*f))
                            next(*f);
                        return;
                    }
                }
                if (m_stopped)
                    return;
                // op.a is `if`, op.b is `then`, op.c is `else`. A missing branch accepts the
                // value: with `if` false and no `else` the operation simply ends.
                const uint32_t node = f->step == 0 ? op.a : (f->count ? op.b : op.c);
                if (node == kNone) {
                    next(*f);
                    return;
                }
                f->awaiting = true;
                // `if` is quiet because its failure is a decision, not an error. The chosen branch
                // takes over the frame's mode, so its errors are reported in a loud frame.
                if (!call(fi + 1, f->inst, node, f->step == 0 ? true : f->quiet, Seg::None, nullptr, 0, ok))
                    return;
                f->awaiting = false;
                resumed = true;
            }
        default:
            next(*f);
            return;
        }
    }

    // Where a $dynamicRef lands: the anchor of its name in the outermost schema resource on
    // the stack that has one, else its static target.
    uint32_t Run::dynamicTarget(size_t fi, const Op& op) const
    {
        // Reads this frame's own row, which already includes everything further out. push writes
        // rows only when the program has dynamic anchors, so a DynamicRef operation presupposes
        // that there are some.
        const uint32_t found = m_dynamic[fi * p.anchorNames.size() + op.b];
        return found == kNone ? op.a : found;
    }

    // unevaluatedItems, unevaluatedProperties: the subschema over each element or member
    // nothing else evaluated; step is the element or member.
    void Run::runUnevaluated(size_t fi, const Op& op)
    {
        // Relies on running behind the frame's other operations: bits set after this point come
        // too late, and children they cover would be judged here.
        Frame* f = &m_stack[fi];
        const Value& v = *f->inst;
        const bool properties = op.code == OpCode::UnevaluatedProperties;
        if (f->eval == kNone || (properties ? !v.isObject() : !v.isArray())) {
            next(*f);
            return;
        }
        if (f->awaiting) {
            f->awaiting = false;
            if (!m_childValid && !failed(*f))
                return;
            ++f->step;
        }
        // Looked up once. For the common value false the errors are written here directly, one per
        // child with the child's own path.
        const bool refused = p.nodes[op.a].alwaysFalse;
        while (f->step < v.size()) {
            if (m_stopped)
                return;
            const uint32_t i = f->step;
            // Skips what others have covered: with members a, b, c and bits for a and c, only b
            // meets the subschema.
            if (isEvaluated(*f, i)) {
                ++f->step;
                continue;
            }
            bool ok = true;
            if (refused) {
                ok = false;
                if (!f->quiet) {
                    if (properties)
                        report(Where { fi + 1, Seg::Key, &v.keyAt(i), 0 }, op.site,
                            "Eigenschaft " + quotedName(v.keyAt(i).str(), true)
                                + " ist nicht erlaubt (von keinem Schema ausgewertet)",
                            "Property " + quotedName(v.keyAt(i).str(), false)
                                + " is not allowed (no schema evaluated it)");
                    else
                        report(Where { fi + 1, Seg::Index, nullptr, i }, op.site,
                            "Element " + std::to_string(i) + " ist nicht erlaubt (von keinem Schema ausgewertet)",
                            "Item " + std::to_string(i) + " is not allowed (no schema evaluated it)");
                }
            } else {
                f->awaiting = true;
                const bool done = properties ? call(fi + 1, &v.at(i), op.a, f->quiet, Seg::Key, &v.keyAt(i), 0, ok)
                                             : call(fi + 1, &v.at(i), op.a, f->quiet, Seg::Index, nullptr, i, ok);
                if (!done)
                    return;
                f->awaiting = false;
            }
            if (!ok && !failed(*f))
                return;
            ++f->step;
        }
        // All children now count as evaluated, so an unevaluated* keyword of an enclosing schema
        // over the same value does not judge them again, provided this frame is valid.
        evaluatedAll(*f);
        next(*f);
    }

    bool Run::execute(const Value& instance)
    {
        // The total is looked up only when somebody listens, and only if the container knows its
        // size. Otherwise it stays 0 and the callback gets a plain count.
        if (o.progress && hasNodeSize(instance))
            m_total = nodeSize(instance);
        else if (o.progress && !instance.isContainer())
            m_total = 1;
        bool ok = true;
        // A root that needs no frame is decided here, and the loop does not run at all.
        if (call(0, &instance, p.root, false, Seg::None, nullptr, 0, ok))
            return ok;
        while (!m_stack.empty()) {
            if (m_stopped)
                return false;
            const size_t fi = m_stack.size() - 1;
            // This reference is used just until an operation runs, because that may push a frame.
            // The run functions therefore get the index fi and fetch the frame themselves.
            Frame& f = m_stack[fi];
            if (f.op == f.opEnd) {
                m_childValid = f.valid;
                m_scratch.resize(f.scratch);
                if (f.eval != kNone) {
                    // merge implies a frame below with its own bits over the same value, so both
                    // sides have the same number of words. An invalid subschema contributes
                    // nothing, as with a failed anyOf branch.
                    if (f.merge && f.valid) {
                        const uint32_t to = m_stack[fi - 1].eval;
                        for (uint32_t w = 0, n = (f.inst->size() + 63) / 64; w < n; ++w)
                            m_eval[to + w] |= m_eval[f.eval + w];
                    }
                    // Cut off after the merge, which still reads these words. The words of the
                    // frame below lie in front of them and stay.
                    m_eval.resize(f.eval);
                }
                m_stack.pop_back();
                // The last factor is 0 for programs without dynamic anchors, for which push keeps
                // no rows. Otherwise the row of the frame just removed is dropped.
                m_dynamic.resize(m_stack.size() * p.anchorNames.size() * !p.dynamicAnchors.empty());
                continue;
            }
            const Op& op = p.ops[f.op];
            if (op.code <= kLastCheck) {
                // A check uses no cursors, so raising op is enough and next is not needed. After a
                // quiet failure op is already at the end and must stay there.
                if (check(op, *f.inst, f.quiet, Where { fi + 1 }) || failed(f))
                    ++f.op;
                continue;
            }
            switch (op.code) {
            case OpCode::Members:
                runMembers(fi, op);
                break;
            case OpCode::Items:
                runItems(fi, op);
                break;
            case OpCode::TupleItems:
                runTupleItems(fi, op);
                break;
            case OpCode::Contains:
                runContains(fi, op);
                break;
            case OpCode::PropertyNames:
                runPropertyNames(fi, op);
                break;
            case OpCode::UnevaluatedItems:
            case OpCode::UnevaluatedProperties:
                runUnevaluated(fi, op);
                break;
            default:
                // Takes the operations over the frame's own value: Ref, DynamicRef, AllOf, AnyOf,
                // OneOf, Not and IfThenElse.
                runSameValue(fi, op);
                break;
            }
        }
        return m_childValid;
    }

} // namespace

ValidationResult SchemaValidator::validate(const Value& instance, const ValidateOptions& options) const
{
    ValidationResult result;
    // Run holds references to the program, the options and the result, which all outlive it here.
    // Its stacks and name cache are new for each call.
    Run run(*m_program, options, result);
    const bool ok = run.execute(instance);
    // Cancellation takes precedence over the verdict. Errors found before it remain in the result,
    // but they cover just the part that was visited. A run ended by the error limit is not
    // cancelled and comes out as Invalid.
    if (run.cancelled())
        result.status = ValidationStatus::Cancelled;
    else
        result.status = ok && result.errors.empty() ? ValidationStatus::Valid : ValidationStatus::Invalid;
    return result;
}

// Compiles the schema anew on each call. To check many documents against one schema, compile it
// once and call validate on the validator.
ValidationResult validateDocument(
    const Value& instance, const Value& schema, const SchemaOptions& schemaOptions, const ValidateOptions& options)
{
    SchemaCompilation compiled = SchemaValidator::compile(schema, schemaOptions);
    if (!compiled) {
        ValidationResult result;
        // Kept apart from Invalid, since the document was not looked at. The compiler's problem is
        // moved into the result so that the caller can show what is wrong with the schema.
        result.status = ValidationStatus::SchemaError;
        result.schemaProblem = std::move(compiled.problem);
        return result;
    }
    return compiled.validator->validate(instance, options);
}

} // namespace voxtrel::core
