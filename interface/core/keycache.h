#pragma once

// The key-order cache: the display order of an object's member names (ascending UTF-16
// code units, no locale), remembered for objects with more than 1000 members so that a
// multi-million-member object is not sorted on every redraw. Entries are keyed by object
// identity and stored with the object itself: they never keep an object alive, die with
// it, and a new object never sees an older one's entry. invalidateKeys() drops every entry
// at once in O(1). Thread-safe.

#include "interface/core/value.h"

#include <memory>
#include <vector>

namespace voxtrel::core {

using KeyList = std::vector<Value>;

/// Objects with more names than this keep their sorted list.
constexpr uint32_t kKeyCacheThreshold = 1000;

/// The display order of an object's member names: the recorded list if there is one,
/// else the names sorted by UTF-16 code units (recorded when there are more than 1000).
/// Empty for values that are not objects. O(n log n) on a miss, O(1) on a hit.
std::shared_ptr<const KeyList> sortedKeys(const Value& object);

/// Records `names` as the object's display order, whatever its length.
void seedKeys(const Value& object, KeyList names);
/// The same with a list that several objects may share (flatten's records of one shape).
void seedKeys(const Value& object, std::shared_ptr<const KeyList> names);

/// Forgets every recorded order. Every edit that can change an object's members calls it.
void invalidateKeys();

} // namespace voxtrel::core
