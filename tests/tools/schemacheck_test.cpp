// The schema check's logic without a window: the report made from a validation (editor
// paths, marks, summary), the schema remembered per document file, and the "$schema"
// member naming a local file.

#include "interface/tools/schema/model/schemachoices.h"
#include "interface/tools/schema/model/schemareport.h"

#include "interface/core/parser.h"
#include "interface/editor/ui/model/preferences.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <fstream>

using namespace voxtrel;
using tools::SchemaReport;

namespace {

// Checks how a validation result becomes a report with editor paths and summary lines, how schema,
// dialect and catalog choices survive in a preferences store, and when a document's own "$schema"
// member leads to a local file. The report tests build validation results by hand, so no schema is
// evaluated. The persistence tests write through one store, let it go out of scope and read
// through a second one on the same folder, then overwrite single keys with unusable text. The
// parsing helper unwraps its result unchecked and so must be given valid JSON.
core::Value parsed(std::string_view text) { return core::parseJson(text).value(); }

// The messages are built from the keyword, such as "de type" and "en type", so a test can see
// which language and which violation a row was made from.
core::SchemaViolation violation(const char* pointer, const char* keyword)
{
    return { pointer, "/schema", keyword, std::string("de ") + keyword, std::string("en ") + keyword };
}

TEST(SchemaReport, ErrorsAtEditorPathsWithTheirContainersMarked)
{
    // The second item is an object with a member called "0", and one member name contains a space.
    // Both need the quoted form in editor paths.
    const core::Value doc = parsed(R"({"items": [{"id": "x"}, {"0": 1}], "odd key": true})");
    core::ValidationResult result;
    // The status and errors are set by hand. "/items/0/id" appears twice and the empty pointer
    // stands for the document itself.
    result.status = core::ValidationStatus::Invalid;
    result.errors = { violation("/items/0/id", "type"), violation("/items/1/0", "const"), violation("/odd key", "type"),
        violation("", "required"), violation("/items/0/id", "pattern") };
    const SchemaReport report = tools::makeSchemaReport(doc, result);
    ASSERT_EQ(report.status, SchemaReport::Status::Invalid);
    std::vector<std::string> paths;
    for (const auto& row : report.rows)
        paths.push_back(row.path + " " + row.keyword + " " + row.messageEn);
    // The pointer "/items/1/0" would look the same for an array element and for a member named
    // "0". Only the document settles it: items[1] is an object, so the path ends in ["0"]. Rows
    // keep the order of the errors, and two errors at one place stay two rows.
    EXPECT_EQ(paths,
        (std::vector<std::string> { "root.items[0].id type en type", "root.items[1][\"0\"] const en const",
            "root[\"odd key\"] type en type", "root required en required", "root.items[0].id pattern en pattern" }));
    for (const char* marked : { "root.items[0].id", "root.items[1][\"0\"]", "root[\"odd key\"]", "root" })
        EXPECT_TRUE(report.errorPaths->contains(marked)) << marked;
    // Only the exact places of errors are in this set; a container with an error somewhere below
    // it is not.
    EXPECT_FALSE(report.errorPaths->contains("root.items"));
    // Holders are the ancestors of an error. For "/items/0/id" these are root.items[0], root.items
    // and root. The root is in both sets, as it also has an error of its own.
    for (const char* holder : { "root.items[0]", "root.items[1]", "root.items", "root" })
        EXPECT_TRUE(report.holderPaths->contains(holder)) << holder;
    EXPECT_FALSE(report.holderPaths->contains("root.items[0].id"));
}

TEST(SchemaReport, SummaryLines)
{
    // The rows stay empty inside, since the summary depends only on their number, the status and
    // the truncated flag.
    auto withRows = [](SchemaReport::Status status, size_t rows, bool truncated = false) {
        SchemaReport report;
        report.status = status;
        report.rows.resize(rows);
        report.truncated = truncated;
        return report;
    };
    core::SchemaProblem problem { "/properties/a/$ref", "Zyklus", "cycle" };
    struct Case {
        SchemaReport report;
        const char* german;
        const char* english;
    };
    // A single error takes the singular, a truncated report names the count at which the check
    // stopped, and a cancelled one still tells what it had found. An unusable schema shows its
    // problem's message followed by the pointer in parentheses.
    const Case cases[] = {
        { withRows(SchemaReport::Status::Valid, 0), "✓ Gültig", "✓ Valid" },
        { withRows(SchemaReport::Status::Invalid, 1), "1 Fehler", "1 error" },
        { withRows(SchemaReport::Status::Invalid, 3), "3 Fehler", "3 errors" },
        { withRows(SchemaReport::Status::Invalid, 1000, true),
            "1000 Fehler (gekürzt: die Prüfung endete bei 1000, es kann weitere geben)",
            "1000 errors (truncated: the check stopped at 1000, there may be more)" },
        { withRows(SchemaReport::Status::Cancelled, 2), "Prüfung abgebrochen (2 Fehler bis dahin)",
            "Check cancelled (2 found so far)" },
        { tools::problemReport(problem), "Schema nicht verwendbar: Zyklus (/properties/a/$ref)",
            "Schema cannot be used: cycle (/properties/a/$ref)" },
    };
    for (const Case& c : cases) {
        // The flag selects the language: false gives German, true gives English.
        EXPECT_EQ(tools::summaryText(c.report, false), QString::fromUtf8(c.german));
        EXPECT_EQ(tools::summaryText(c.report, true), QString::fromUtf8(c.english));
    }
}

// What is remembered is read back by a store opened afresh, as after a restart.
TEST(SchemaChoices, RememberedPerFileAcrossStores)
{
    // The folder is new for each run and removed at the end, so nothing remembered earlier can
    // affect the outcome.
    QTemporaryDir dir;
    {
        editor::Preferences store(dir.path());
        tools::SchemaChoices choices(&store);
        choices.remember(QStringLiteral("/d/a.json"), QStringLiteral("/s/one.json"));
        choices.remember(QStringLiteral("/d/b.json"), QStringLiteral("/s/two.json"));
        // A second choice for the same document replaces the first, so "/s/three.json" is expected
        // below.
        choices.remember(QStringLiteral("/d/a.json"), QStringLiteral("/s/three.json"));
        choices.remember(QString(), QStringLiteral("/s/none.json")); // no file: nothing to key by
    }
    editor::Preferences store(dir.path());
    tools::SchemaChoices choices(&store);
    EXPECT_EQ(choices.schemaFor(QStringLiteral("/d/a.json")), QStringLiteral("/s/three.json"));
    EXPECT_EQ(choices.schemaFor(QStringLiteral("/d/b.json")), QStringLiteral("/s/two.json"));
    EXPECT_FALSE(choices.schemaFor(QStringLiteral("/d/c.json")));
    EXPECT_FALSE(choices.schemaFor(QString()));

    // The oldest choices go beyond the limit; whatever else the store holds reads as none.
    for (int i = 0; i < tools::kMaxSchemaChoices; ++i)
        choices.remember(QStringLiteral("/d/%1.json").arg(i), QStringLiteral("/s/x.json"));
    // The loop added as many files as the limit allows, which pushes out everything older.
    // "/d/0.json" is then the oldest entry left and just within the limit.
    EXPECT_FALSE(choices.schemaFor(QStringLiteral("/d/b.json")));
    EXPECT_TRUE(choices.schemaFor(QStringLiteral("/d/0.json")));
    // The text is valid JSON of the wrong shape, written behind the back of the choices object.
    // The next lookup must go by what the store holds now.
    store.write(QString::fromLatin1(tools::kSchemaChoicesKey), QStringLiteral("{\"not\": \"a list\"}"));
    EXPECT_FALSE(choices.schemaFor(QStringLiteral("/d/0.json")));
}

// The dialect picked for a schema file and the catalog survive a restart; entries the
// store cannot use read as none.
TEST(SchemaChoices, DialectsPerSchemaFileAndTheCatalog)
{
    QTemporaryDir dir;
    {
        editor::Preferences store(dir.path());
        tools::SchemaChoices choices(&store);
        choices.rememberDialect(QStringLiteral("/s/a.json"), core::SchemaDialect::Draft04);
        choices.rememberDialect(QStringLiteral("/s/b.json"), core::SchemaDialect::Draft2019_09);
        // The later pick for the same schema file wins over Draft04.
        choices.rememberDialect(QStringLiteral("/s/a.json"), core::SchemaDialect::Draft2020_12);
        // The entry with an empty prefix is not kept, so two of the three remain, in the order
        // given.
        choices.setCatalog(
            { { "http://localhost:1234/", "/srv/remotes" }, { "", "/nowhere" }, { "urn:example:", "/srv/urn" } });
    }
    editor::Preferences store(dir.path());
    tools::SchemaChoices choices(&store);
    EXPECT_EQ(choices.dialectFor(QStringLiteral("/s/a.json")), core::SchemaDialect::Draft2020_12);
    EXPECT_EQ(choices.dialectFor(QStringLiteral("/s/b.json")), core::SchemaDialect::Draft2019_09);
    EXPECT_FALSE(choices.dialectFor(QStringLiteral("/s/c.json")));
    const auto catalog = choices.catalog();
    // This has to stop the test on failure, because the lines below index into the list.
    ASSERT_EQ(catalog.size(), 2u);
    EXPECT_EQ(catalog[0].prefix, "http://localhost:1234/");
    EXPECT_EQ(catalog[0].folder, "/srv/remotes");
    EXPECT_EQ(catalog[1].prefix, "urn:example:");
    store.write(QString::fromLatin1(tools::kSchemaDialectsKey),
        QStringLiteral(R"([{"schema": "/s/a.json", "dialect": "draft-05"}])"));
    // An unknown dialect name reads as no choice at all; no other dialect takes its place.
    EXPECT_FALSE(choices.dialectFor(QStringLiteral("/s/a.json")));
    // One entry is not an object and the other has a number as its prefix. Both are passed over,
    // which leaves an empty catalog.
    store.write(QString::fromLatin1(tools::kSchemaCatalogKey), QStringLiteral("[1, {\"prefix\": 2}]"));
    EXPECT_TRUE(choices.catalog().empty());
}

TEST(SchemaChoices, SchemaMemberNamingALocalFile)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("schemas"));
    const QString schema = dir.filePath(QStringLiteral("schemas/s.json"));
    // The temporary stream is closed at the end of this statement, so the file is on disk before
    // the lookups. The document d.json is never created: only its path is used, as the base for
    // relative names.
    std::ofstream(schema.toStdString()) << "{}";
    const QString doc = dir.filePath(QStringLiteral("d.json"));
    const std::string fileUri = QUrl::fromLocalFile(schema).toString().toStdString();
    struct Case {
        std::string json;
        QString documentPath;
        std::optional<QString> expected;
    };
    // A relative name needs the document's path, while a file URL or an absolute path does not
    // depend on it. The second case must come back without the dot segments and the trailing "#".
    // A file that does not exist, a web address, a value that is no string and a "$schema" inside
    // an array all give no result.
    const Case cases[] = {
        { R"({"$schema": "schemas/s.json"})", doc, schema },
        { R"({"$schema": "./schemas/../schemas/s.json#"})", doc, schema },
        { R"({"$schema": ")" + fileUri + R"("})", doc, schema },
        { R"({"$schema": ")" + schema.toStdString() + R"("})", QString(), schema },
        { R"({"$schema": "schemas/s.json"})", QString(), std::nullopt }, // relative to nothing
        { R"({"$schema": "schemas/missing.json"})", doc, std::nullopt },
        { R"({"$schema": "http://json-schema.org/draft-07/schema#"})", doc, std::nullopt },
        { R"({"$schema": 7})", doc, std::nullopt },
        { R"([{"$schema": "schemas/s.json"}])", doc, std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(tools::schemaNamedByDocument(parsed(c.json), c.documentPath), c.expected) << c.json;
}

} // namespace
