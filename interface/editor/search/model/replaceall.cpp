/*
 * Writes a finished replace-all into the document, describes it as a parameter object, and redoes
 * it from that object. The description holds inputs, not results: replay rebuilds the match list
 * from the listed paths or by searching again, computes the replacements afresh and writes them
 * through the same function as a live edit. Both directions therefore have to agree on the member
 * names and their types.
 */
#include "interface/editor/search/model/replaceall.h"

#include "interface/editor/journal/model/editjournal.h"

namespace voxtrel::editor {

namespace {

    QString textMember(const core::Value& params, std::string_view name)
    {
        const core::Value* v = params.find(name);
        return v && v->isString() ? QString::fromUtf8(v->str().data(), qsizetype(v->str().size())) : QString();
    }

    // A missing or non-boolean member counts as false, so the option is off.
    bool flag(const core::Value& params, std::string_view name)
    {
        const core::Value* v = params.find(name);
        return v && v->isBool() && v->toBool();
    }

    core::Value text(const QString& s) { return core::Value::string(s.toStdString()); }

} // namespace

void applyReplaceChanges(EditDocument& doc, const ReplaceResult& result)
{
    // Has to precede the writes, so that the undo entry holds the old strings.
    doc.saveUndoState(result.undoPath);
    for (const ValueChange& change : result.changes)
        doc.setValueAtPath(change.path, change.after);
}

core::Value replaceAllParams(const ReplaceResult& result, bool searched, const QString& query,
    const SearchOptions& options, const QString& term, const QString& replacement, bool regex)
{
    core::Value params = core::Value::object();
    params.define("term", text(term));
    params.define("replacement", text(replacement));
    params.define("regex", core::Value::boolean(regex));
    if (searched) {
        params.define("query", text(query));
        params.define("keysOnly", core::Value::boolean(options.keysOnly));
        params.define("valuesOnly", core::Value::boolean(options.valuesOnly));
        params.define("queryRegex", core::Value::boolean(options.regex));
    } else {
        core::Value paths = core::Value::array();
        // Matches whose text stays the same are left out: three matches with one already equal to
        // its replacement give two paths.
        for (const ValueChange& change : result.changes)
            paths.push(core::Value::string(change.path));
        params.define("paths", std::move(paths));
    }
    return params;
}

core::Status replayReplaceAll(EditDocument& doc, const core::Value& params)
{
    // Only presence is checked here; a term of another type is read as empty text by textMember.
    if (!doc.root() || !params.isObject() || !params.find("term") || !params.find("replacement"))
        return core::Error { "Ungültige Parameter" };
    MatchList matches;
    // Paths win when a query is present too.
    if (const core::Value* paths = params.find("paths"); paths && paths->isArray()) {
        for (const core::Value& p : paths->elements()) {
            if (!p.isString())
                return core::Error { "Ungültige Parameter" };
            matches.append(p.str());
        }
    } else if (params.find("query")) {
        const SearchOptions options { flag(params, "keysOnly"), flag(params, "valuesOnly"),
            flag(params, "queryRegex") };
        SearchControl control;
        // The size annotations of a document being replayed may lag behind its edits: one
        // walk, which does not use them.
        control.threads = 1;
        SearchResult found = searchDocument(*doc.root(), textMember(params, "query"), options, control);
        matches = std::move(found.matches);
    } else {
        return core::Error { "Ungültige Parameter" };
    }
    // Paths that lead to no string are skipped, and one listed twice is replaced once.
    ReplaceResult result = replaceAllMatches(
        *doc.root(), matches, textMember(params, "term"), textMember(params, "replacement"), flag(params, "regex"));
    // Without changes the document gets no undo entry, and the replay still succeeds.
    if (!result.changes.empty())
        applyReplaceChanges(doc, result);
    return core::Ok {};
}

void registerReplaceAllReplay() { registerJournalOperation(kReplaceAllOperation, replayReplaceAll); }

} // namespace voxtrel::editor
