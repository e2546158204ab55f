#pragma once

// Building a new tree the way a parse does: the nodes come from one arena (few large
// allocations, freed in one go when the last node dies) and each container is made once,
// at its final size, instead of growing member by member. For the operations that turn a
// whole document into a new one (flatten, the pipeline's rebuilt records).

#include "interface/core/value.h"

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace voxtrel::core {

namespace detail {
    class Arena;
}

class TreeBuilder {
public:
    TreeBuilder();
    ~TreeBuilder();
    TreeBuilder(const TreeBuilder&) = delete;
    TreeBuilder& operator=(const TreeBuilder&) = delete;

    /// A string from WTF-8.
    Value string(std::string_view wtf8);
    /// An object of `members`, whose names must be distinct, in the defined member order
    /// (array-index names first, ascending; the others as given). Takes the members:
    /// `members` is empty afterwards.
    Value object(std::vector<Member>& members);
    /// An array of `elements`, taken as `object` takes its members.
    Value array(std::vector<Value>& elements);
    /// A new object with the members of `object` but the one at `dropped`, then `added`;
    /// the names must be distinct. An object that nothing else holds (its reference count
    /// is 1: the caller's slot, which takes the result) gives up its members instead of
    /// sharing them, and is left empty.
    Value objectFrom(const Value& object, std::optional<uint32_t> dropped, std::span<const Member> added);
    /// The same over `count` items at `first`, which are left null.
    Value object(Member* first, uint32_t count);
    Value array(Value* first, uint32_t count);

private:
    detail::Arena* m_arena;
    std::vector<Member> m_scratch;
};

} // namespace voxtrel::core
