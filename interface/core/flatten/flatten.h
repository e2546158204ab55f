#pragma once

// Flatten and unflatten: nested records to flat records whose member names are escaped
// paths ("user.address.city", "tags[0]"), and back. An array document is a list of records,
// each turned by itself; anything else is one record. The escaping lets any member name
// (the separator, brackets, backslashes and the empty name included) survive a round trip.
// Nothing here changes its input, and nothing recurses over the document's depth.

#include "interface/core/keycache.h"
#include "interface/core/result.h"
#include "interface/core/value.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace voxtrel::core {

struct FlattenOptions {
    std::string separator = "."; // ".", "_" or "/"
    std::string arrays = "preserve"; // "preserve": arrays stay whole; "indices": [i] steps
    // Called with the nodes visited so far, every few thousand nodes.
    std::function<void(uint64_t visited)> progress = {};
    // Called with each flat object flatten makes and its member names in the order they
    // were made (the display order the flatten dialog seeds). Consecutive objects with the
    // same names get the same list.
    std::function<void(const Value& flat, const std::shared_ptr<const KeyList>& names)> indexKeys = {};
};

// A step of a flat path: a member name or an array position.
using FlatToken = std::variant<std::string, uint64_t>;

// Unflattening pads arrays with null up to the positions the paths name. A position more
// than this far behind an array's end, or more padding than kMaxUnflattenPadding in one
// operation, fails instead of filling memory with nulls ({"a[999999999]": 1}).
inline constexpr uint64_t kMaxUnflattenGap = 1'000'000;
inline constexpr uint64_t kMaxUnflattenPadding = 10'000'000;

// The arrays that unflattening grows. A path naming position i pads the array with null up
// to i, within the bounds above; a padded position stays free for a later path until one
// fills it, while a null that a path stored is a value.
class ArrayPadding {
public:
    // Makes position `index` of `array` exist, or says why it may not.
    std::optional<Error> reach(Value& array, uint64_t index, std::string_view path);
    // Whether position `i` holds only padding.
    bool isFree(const Value& array, uint32_t i) const { return m_holes.contains({ array.identity(), i }); }
    // Stores `value` at position `i`, which is no longer free.
    void fill(Value& array, uint32_t i, Value value);

private:
    std::set<std::pair<const void*, uint32_t>> m_holes;
    uint64_t m_padding = 0;
};

// One member name as a path step: "" is "\e"; otherwise "\" -> "\\", the separator ->
// "\" + separator, "[" -> "\[", "]" -> "\]".
std::string escapeFlatName(std::string_view name, char separator);
// The same, appended to `path`.
void appendFlatName(std::string& path, std::string_view name, char separator);

// The flattened copy of a document. `cancel` is checked every few thousand nodes
// ("Transformation abgebrochen").
Result<Value> flattenData(const Value& value, const FlattenOptions& options, const std::atomic<bool>* cancel = nullptr);

// The unflattened copy of a document.
Result<Value> unflattenData(
    const Value& value, const FlattenOptions& options, const std::atomic<bool>* cancel = nullptr);

// The steps of a flat path.
Result<std::vector<FlatToken>> parseFlatPath(std::string_view path, char separator);

// A bounded look at a result: the first `nodes` nodes in document order, down to `depth`
// levels, strings cut to `stringUnits` code units, all replaced by "…" where cut, as
// indented text of at most `textUnits` code units.
struct SampleLimits {
    int nodes = 300;
    int depth = 30;
    size_t stringUnits = 1000;
    size_t textUnits = 12000;
    bool markCutText = true; // a line feed and "…" after a clipped sample's text
};
// Flatten's own preview: 30 levels, 1000 code units per string.
inline constexpr SampleLimits kPreviewLimits {};
// The transformation dialogs' sample: 25 levels, 500 code units per string, the text only cut.
inline constexpr SampleLimits kDialogSampleLimits { 300, 25, 500, 12000, false };
// `extent` is the number of top-level members or elements, or 1 for a scalar; `sample` the
// sampled value itself.
struct TransformPreview {
    std::string text;
    bool clipped = false;
    uint64_t extent = 0;
    Value sample;
};
TransformPreview transformPreview(const Value& result, const SampleLimits& limits = kPreviewLimits);

} // namespace voxtrel::core
