/*
 * Checks the node counts kept on JSON containers, whether the parser, a full computation or a
 * partial refresh produced them. The depth lists are cumulative: entry i counts the nodes at most
 * i levels below the container, itself included, so the last entry is the subtree's size. Expected
 * values are counted by hand from small documents, and edits are followed by an explicit recount
 * before the lists are read again.
 */
#include "tests/core/testutil.h"

#include "interface/core/path.h"
#include "interface/core/subtreesizes.h"

using namespace voxtrel::core;
using namespace voxtrel::core::test;

namespace {
const char* kExample = R"({"a": [1, 2], "b": {"c": {"d": null}}, "e": []})";

std::vector<uint64_t> depthsAt(const Value& doc, const char* path) { return nodeDepths(*getAtPath(doc, path)); }
} // namespace

TEST(SubtreeSizes, ExampleDocument)
{
    ParseOptions plain;
    // Parsing without sizes makes the counts below come from computeSubtreeSizes alone.
    plain.computeSizes = false;
    Value doc = parseJson(kExample, plain).value();
    EXPECT_FALSE(hasNodeSize(doc));
    EXPECT_EQ(computeSubtreeSizes(doc), 8u);
    // One root, plus a, b and e makes 4, plus 1, 2 and c makes 7, plus the null makes 8.
    EXPECT_EQ(depthsAt(doc, "root"), (std::vector<uint64_t> { 1, 4, 7, 8 }));
    EXPECT_EQ(depthsAt(doc, "root.a"), (std::vector<uint64_t> { 1, 3 }));
    EXPECT_EQ(depthsAt(doc, "root.b"), (std::vector<uint64_t> { 1, 2, 3 }));
    EXPECT_EQ(depthsAt(doc, "root.b.c"), (std::vector<uint64_t> { 1, 2 }));
    EXPECT_EQ(depthsAt(doc, "root.e"), (std::vector<uint64_t> { 1 }));
    EXPECT_EQ(nodeSizeAtDepth(doc, 2), 7u);
    // A depth past the deepest level gives the whole size.
    EXPECT_EQ(nodeSizeAtDepth(doc, 99), 8u);
    EXPECT_EQ(nodeSizeAtDepth(doc, 0), 1u);
    EXPECT_EQ(nodeSize(Value::number(1)), 1u);
    // The parser's own annotations are the same.
    Value annotated = parsed(kExample);
    EXPECT_EQ(nodeDepths(annotated), nodeDepths(doc));
    EXPECT_EQ(depthsAt(annotated, "root.b"), (std::vector<uint64_t> { 1, 2, 3 }));
}

TEST(SubtreeSizes, EmptyRootAndPrimitiveRoot)
{
    // An empty root lists two levels, unlike the nested empty array root.e above, which lists one.
    EXPECT_EQ(nodeDepths(parsed("[]")), (std::vector<uint64_t> { 1, 1 }));
    EXPECT_EQ(nodeDepths(parseDocument("{}").value().data), (std::vector<uint64_t> { 1, 1 }));
    EXPECT_EQ(computeSubtreeSizes(parsed("\"x\"")), 1u);
}

TEST(SubtreeSizes, HiddenFromSerialisationComparisonAndCopies)
{
    Value doc = parsed(kExample);
    Value fresh = parseJson(kExample, ParseOptions { .computeSizes = false }).value();
    EXPECT_EQ(toJson(doc), toJson(fresh));
    EXPECT_TRUE(equals(doc, fresh));
    Value copy = deepCopy(doc);
    EXPECT_FALSE(hasNodeSize(copy));
    EXPECT_FALSE(hasNodeSize(*copy.find("a")));
}

TEST(SubtreeSizes, RecomputeAfterEdits)
{
    Value doc = parsed(kExample);
    // This handle shares its node with doc, so edits through it change the tree being recounted.
    Value a = *doc.find("a");
    a.push(parsed("[[1]]"));
    // The pushed value adds three nodes, two arrays and a number: 8 + 3 = 11.
    EXPECT_EQ(computeSubtreeSizes(doc), 11u);
    EXPECT_EQ(nodeDepths(doc), (std::vector<uint64_t> { 1, 4, 8, 10, 11 }));
    // A container emptied by edits counts 1 again.
    while (a.size())
        a.erase(0);
    EXPECT_EQ(computeSubtreeSizes(doc), 6u);
    EXPECT_EQ(nodeDepths(a), (std::vector<uint64_t> { 1 }));
}

// Counts past 32 bits (a tree of more than four billion nodes) survive storing and summing:
// children annotated with such sizes make a parent whose lists and size are exact.
TEST(SubtreeSizes, CountsBeyond32Bits)
{
    Value doc = parsed(R"([[1, [2]], {"k": [3]}, 4])");
    const uint64_t big = 5'000'000'000ull;
    const std::vector<uint64_t> first { 1, big - 1, big };
    const std::vector<uint64_t> second { 1, 2, big + 7, big + 8 };
    setNodeSizes(doc.at(0), big, first);
    setNodeSizes(doc.at(1), big + 8, second);
    EXPECT_EQ(nodeSize(doc.at(0)), big);
    EXPECT_EQ(nodeDepths(doc.at(1)), second);
    EXPECT_EQ(nodeSizeAtDepth(doc.at(1), 2), big + 7);
    // Only the path to root[2] is refreshed, so the planted sizes of the siblings are summed as
    // they stand: 1 + big + (big + 8) + 1.
    EXPECT_EQ(refreshSubtreeSizes(doc, { "root[2]" }), 2 * big + 10);
    // The first child's list ends before the second's, so its full size carries on into deeper
    // levels: entry 3 is 1 + big + (big + 7) + 1.
    EXPECT_EQ(nodeDepths(doc), (std::vector<uint64_t> { 1, 4, big + 3, 2 * big + 9, 2 * big + 10 }));
    // Back below 32 bits, the lists move into the node again.
    setNodeSizes(doc.at(0), 3, std::vector<uint64_t> { 1, 2, 3 });
    EXPECT_EQ(nodeDepths(doc.at(0)), (std::vector<uint64_t> { 1, 2, 3 }));
}
