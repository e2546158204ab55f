#pragma once

// The hidden per-container annotations the tree row model reads: `nodeSize`, the number of
// rows of a container's fully expanded subtree, and `nodeDepths`, its depth-size list
// (entry d = rows shown when it is expanded d levels; entry 0 is 1, the last is nodeSize).
// They live inside the container nodes and are invisible to enumeration, serialisation,
// comparison and copies. Depth lists are stored up to kStoredDepths entries (the expand
// levels reach 50 at most); entries beyond that are computed by a walk when asked for.
// Writers (computeSubtreeSizes, setNodeSizes) must not run while another thread reads the
// same tree's annotations.

#include "interface/core/value.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace voxtrel::core {

constexpr uint32_t kStoredDepths = 64;

/// Computes and stores nodeSize and nodeDepths on every container of the tree (an empty
/// container gets 1 and [1], an empty root [1, 1]). Returns the root's nodeSize (1 for a
/// primitive root). Iterative post-order walk, O(nodes + containers * min(height, 64)),
/// memory O(depth).
uint64_t computeSubtreeSizes(const Value& root);

/// After changes made in place below `root`, brings the annotations up to date along the
/// given paths only: each names a slot whose value was set, inserted, renamed or removed.
/// New subtrees without annotations get theirs; the
/// parent of each slot is annotated from its children, and its ancestors are corrected by
/// the change in their child's list where its height stayed the same (else annotated from
/// their children). O(changed subtrees + children of each parent + depth) instead of the
/// whole tree. A path that does not parse is skipped; returns the root's nodeSize.
uint64_t refreshSubtreeSizes(const Value& root, const std::vector<std::string>& changedPaths);

/// Rows before each element of `array` with everything expanded: entry j sums the nodeSize
/// of elements 0 to j-1 (size + 1 entries). O(elements).
std::vector<uint64_t> expandedPrefix(const Value& array);

/// `getNodeSize`: 1 for a primitive, the container's nodeSize, or 1 when it has none. O(1).
uint64_t nodeSize(const Value& v) noexcept;
/// True when the container carries annotations.
bool hasNodeSize(const Value& v) noexcept;
/// Length of the depth-size list (0 when none), saturated at 65535.
uint32_t nodeDepthsLength(const Value& v) noexcept;
/// `getNodeSizeAtDepth`: 1 for a primitive or budget <= 0; else ds[min(budget, len - 1)];
/// nodeSize (or 1) without a list. O(1) for budgets below kStoredDepths.
uint64_t nodeSizeAtDepth(const Value& v, int64_t budget);
/// The stored depth-size list (at most kStoredDepths entries).
std::vector<uint64_t> nodeDepths(const Value& v);
/// Sets the annotations of one container, for callers that build trees with known sizes.
void setNodeSizes(const Value& v, uint64_t size, std::span<const uint64_t> depths);

} // namespace voxtrel::core
