#include "interface/tools/schema/model/schemareport.h"

#include "interface/core/patch/jsonpatch.h"
#include "interface/core/path.h"

#include <unordered_set>

namespace voxtrel::tools {

SchemaReport makeSchemaReport(const core::Value& document, const core::ValidationResult& result)
{
    SchemaReport report;
    switch (result.status) {
    case core::ValidationStatus::Valid:
        report.status = SchemaReport::Status::Valid;
        break;
    case core::ValidationStatus::Invalid:
        report.status = SchemaReport::Status::Invalid;
        break;
    case core::ValidationStatus::Cancelled:
        report.status = SchemaReport::Status::Cancelled;
        break;
    case core::ValidationStatus::SchemaError:
        return problemReport(result.schemaProblem.value_or(core::SchemaProblem {}));
    }
    report.truncated = result.truncated;
    report.rows.reserve(result.errors.size());
    editor::MatchList errors;
    editor::MatchList holders;
    std::unordered_set<std::string> seenErrors;
    std::unordered_set<std::string> seenHolders;
    for (const core::SchemaViolation& violation : result.errors) {
        auto path = core::pathOfPointer(document, violation.instancePath);
        SchemaErrorRow row { path ? std::move(path.value()) : violation.instancePath, violation.keyword,
            violation.messageDe, violation.messageEn };
        if (seenErrors.insert(row.path).second)
            errors.append(row.path);
        for (std::string above = row.path; above != "root";) {
            above = core::parentPath(above);
            if (!seenHolders.insert(above).second)
                break; // and so are the containers above it
            holders.append(above);
        }
        report.rows.push_back(std::move(row));
    }
    report.errorPaths = std::make_shared<const editor::MatchPathSet>(errors);
    report.holderPaths = std::make_shared<const editor::MatchPathSet>(holders);
    return report;
}

SchemaReport problemReport(const core::SchemaProblem& problem)
{
    SchemaReport report;
    report.status = SchemaReport::Status::Problem;
    const std::string at = problem.schemaPath.empty() ? std::string() : " (" + problem.schemaPath + ")";
    report.problemDe = problem.messageDe + at;
    report.problemEn = problem.messageEn + at;
    return report;
}

QString summaryText(const SchemaReport& report, bool english)
{
    const auto n = static_cast<qlonglong>(report.rows.size());
    switch (report.status) {
    case SchemaReport::Status::Valid:
        return english ? QStringLiteral("✓ Valid") : QStringLiteral("✓ Gültig");
    case SchemaReport::Status::Invalid: {
        QString text = english
            ? QStringLiteral("%1 %2").arg(n).arg(n == 1 ? QStringLiteral("error") : QStringLiteral("errors"))
            : QStringLiteral("%1 Fehler").arg(n);
        if (report.truncated)
            text += english ? QStringLiteral(" (truncated: the check stopped at %1, there may be more)").arg(n)
                            : QStringLiteral(" (gekürzt: die Prüfung endete bei %1, es kann weitere geben)").arg(n);
        return text;
    }
    case SchemaReport::Status::Cancelled:
        return english ? QStringLiteral("Check cancelled (%1 found so far)").arg(n)
                       : QStringLiteral("Prüfung abgebrochen (%1 Fehler bis dahin)").arg(n);
    case SchemaReport::Status::Problem:
        return english ? QStringLiteral("Schema cannot be used: %1").arg(QString::fromStdString(report.problemEn))
                       : QStringLiteral("Schema nicht verwendbar: %1").arg(QString::fromStdString(report.problemDe));
    }
    return QString();
}

} // namespace voxtrel::tools
