#include "tests/core/testutil.h"

#include "interface/core/path.h"
#include "interface/core/subtreesizes.h"

using namespace voxtrel::core;
using namespace voxtrel::core::test;

namespace {
const char* kExample = R"({"a": [1, 2], "b": {"c": {"d": null}}, "e": []})";

std::vector<uint32_t> depthsAt(const Value& doc, const char* path) { return nodeDepths(*getAtPath(doc, path)); }
} // namespace

TEST(SubtreeSizes, ExampleDocument)
{
    ParseOptions plain;
    plain.computeSizes = false;
    Value doc = parseJson(kExample, plain).value();
    EXPECT_FALSE(hasNodeSize(doc));
    EXPECT_EQ(computeSubtreeSizes(doc), 8u);
    EXPECT_EQ(depthsAt(doc, "root"), (std::vector<uint32_t> { 1, 4, 7, 8 }));
    EXPECT_EQ(depthsAt(doc, "root.a"), (std::vector<uint32_t> { 1, 3 }));
    EXPECT_EQ(depthsAt(doc, "root.b"), (std::vector<uint32_t> { 1, 2, 3 }));
    EXPECT_EQ(depthsAt(doc, "root.b.c"), (std::vector<uint32_t> { 1, 2 }));
    EXPECT_EQ(depthsAt(doc, "root.e"), (std::vector<uint32_t> { 1 }));
    EXPECT_EQ(nodeSizeAtDepth(doc, 2), 7u);
    EXPECT_EQ(nodeSizeAtDepth(doc, 99), 8u);
    EXPECT_EQ(nodeSizeAtDepth(doc, 0), 1u);
    EXPECT_EQ(nodeSize(Value::number(1)), 1u);
    // The parser's own annotations are the same.
    Value annotated = parsed(kExample);
    EXPECT_EQ(nodeDepths(annotated), nodeDepths(doc));
    EXPECT_EQ(depthsAt(annotated, "root.b"), (std::vector<uint32_t> { 1, 2, 3 }));
}

TEST(SubtreeSizes, EmptyRootAndPrimitiveRoot)
{
    EXPECT_EQ(nodeDepths(parsed("[]")), (std::vector<uint32_t> { 1, 1 }));
    EXPECT_EQ(nodeDepths(parseDocument("{}").value().data), (std::vector<uint32_t> { 1, 1 }));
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
    Value a = *doc.find("a");
    a.push(parsed("[[1]]"));
    EXPECT_EQ(computeSubtreeSizes(doc), 11u);
    EXPECT_EQ(nodeDepths(doc), (std::vector<uint32_t> { 1, 4, 8, 10, 11 }));
    // A container emptied by edits counts 1 again.
    while (a.size())
        a.erase(0);
    EXPECT_EQ(computeSubtreeSizes(doc), 6u);
    EXPECT_EQ(nodeDepths(a), (std::vector<uint32_t> { 1 }));
}
