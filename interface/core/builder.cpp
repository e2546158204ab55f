/*
 * Builds strings, arrays and objects in one arena shared by all the values of a builder. The
 * vector overloads and objectFrom pass through the pointer overloads, which hand the references
 * over to the new node and leave the sources empty. The builder holds the arena open until its
 * destructor calls finish.
 */
#include "interface/core/builder.h"

#include "interface/core/nodes.h"
#include "interface/core/utf.h"

#include <algorithm>

namespace voxtrel::core {

TreeBuilder::TreeBuilder()
    : m_arena(new detail::Arena)
{
}

// Not a delete: values made here may outlive the builder, and the arena goes with the last of
// them.
TreeBuilder::~TreeBuilder() { m_arena->finish(); }

Value TreeBuilder::string(std::string_view wtf8)
{
    return detail::makeString(m_arena, wtf8.data(), wtf8.size(), isAscii(wtf8), SIZE_MAX);
}

Value TreeBuilder::object(std::vector<Member>& members)
{
    Value made = object(members.data(), static_cast<uint32_t>(members.size()));
    members.clear();
    return made;
}

Value TreeBuilder::array(std::vector<Value>& elements)
{
    Value made = array(elements.data(), static_cast<uint32_t>(elements.size()));
    elements.clear();
    return made;
}

// Makes a new object from the members of `object`, less the one at `dropped`, followed by `added`.
// An empty `dropped` is unequal to every index, so nothing is left out.
Value TreeBuilder::objectFrom(const Value& object, std::optional<uint32_t> dropped, std::span<const Member> added)
{
    m_scratch.clear();
    m_scratch.reserve(object.size() + added.size());
    const uint32_t count = object.size();
    // With a single reference nobody else can see the members, so they are moved out. The caller
    // must not read `object` afterwards, despite the const.
    if (object.isObject() && object.refCount() == 1) {
        // Moving leaves null members behind, which the old node frees without touching
        // the members' own counts.
        Member* items = static_cast<Member*>(object.container()->items);
        for (uint32_t i = 0; i < count; ++i)
            if (i != dropped)
                m_scratch.push_back(std::move(items[i]));
    } else {
        const auto members = object.members();
        for (uint32_t i = 0; i < count; ++i)
            if (i != dropped)
                m_scratch.push_back(members[i]);
    }
    m_scratch.insert(m_scratch.end(), added.begin(), added.end());
    return this->object(m_scratch);
}

Value TreeBuilder::object(Member* first, uint32_t count)
{
    Member* const end = first + count;
    // Array-index names are rare in records: look for one before paying for the sort.
    const auto isIndex = [](const Member& m) { return isArrayIndexName(m.key.str()); };
    if (std::any_of(first, end, isIndex)) {
        // Index names go to the front in numeric order and the rest keep theirs: b, 10, a, 2
        // becomes 2, 10, b, a.
        Member* const others = std::stable_partition(first, end, isIndex);
        std::sort(first, others, [](const Member& a, const Member& b) {
            uint32_t x = 0, y = 0;
            isArrayIndexName(a.key.str(), &x);
            isArrayIndexName(b.key.str(), &y);
            return x < y;
        });
    }
    Value made = detail::makeObject(m_arena, first, count, nullptr);
    // The node now owns the members' references.
    for (Member* m = first; m != end; ++m) {
        m->key.release();
        m->value.release();
    }
    return made;
}

Value TreeBuilder::array(Value* first, uint32_t count)
{
    Value made = detail::makeArray(m_arena, first, count);
    // The array node has taken over the references, so each source lets go without lowering the
    // count; otherwise it would be lowered twice.
    for (Value* v = first; v != first + count; ++v)
        v->release();
    return made;
}

} // namespace voxtrel::core
