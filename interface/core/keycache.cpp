/*
 * Produces the sorted member names of an object and keeps them in the object's own extra data, so
 * that a repeated request costs only a look-up. sortedKeys reads and fills an entry, seedKeys
 * stores a given list without sorting or checking it, and invalidateKeys makes older entries stale
 * by raising the counter they are compared with. One mutex guards the entries of all objects.
 */
#include "interface/core/keycache.h"

#include "interface/core/nodes.h"
#include "interface/core/utf.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace voxtrel::core {

namespace {
    // Entries carry the epoch in which they were recorded; bumping the epoch replaces the
    // whole cache by an empty one.
    std::atomic<uint64_t> g_epoch { 1 };
    std::mutex g_mutex;

    detail::ObjectNode* objectNode(const Value& v) { return static_cast<detail::ObjectNode*>(v.node()); }
} // namespace

std::shared_ptr<const KeyList> sortedKeys(const Value& object)
{
    if (!object.isObject())
        return std::make_shared<const KeyList>();
    detail::ObjectNode* node = objectNode(object);
    // Read before the members are: if invalidateKeys runs during the sort, the list is stored
    // under the old epoch and the next call sorts again.
    uint64_t epoch = g_epoch.load(std::memory_order_acquire);
    if (detail::ObjectExtra* e = detail::objectExtra(node, false)) {
        std::lock_guard lock(g_mutex);
        if (e->order && e->orderEpoch == epoch)
            return e->order;
    }
    auto list = std::make_shared<KeyList>();
    list->reserve(object.size());
    for (const Member& m : object.members())
        list->push_back(m.key);
    // Sorts outside the lock, so a huge object does not hold up look-ups on others.
    std::sort(
        list->begin(), list->end(), [](const Value& a, const Value& b) { return compareUtf16(a.str(), b.str()) < 0; });
    if (object.size() > kKeyCacheThreshold) {
        detail::ObjectExtra* e = detail::objectExtra(node, true);
        std::lock_guard lock(g_mutex);
        e->order = list;
        e->orderEpoch = epoch;
    }
    return list;
}

void seedKeys(const Value& object, KeyList names)
{
    seedKeys(object, std::make_shared<const KeyList>(std::move(names)));
}

void seedKeys(const Value& object, std::shared_ptr<const KeyList> list)
{
    if (!object.isObject())
        return;
    detail::ObjectExtra* e = detail::objectExtra(objectNode(object), true);
    std::lock_guard lock(g_mutex);
    e->order = std::move(list);
    e->orderEpoch = g_epoch.load(std::memory_order_acquire);
}

// Stale lists stay allocated with their objects until a later call overwrites them.
void invalidateKeys() { g_epoch.fetch_add(1, std::memory_order_acq_rel); }

} // namespace voxtrel::core
