// voxtrel-cli save-as FILE OUT [--modified] [--patch PATCH.json]: the application's open and
// save without a window. FILE is loaded as the app loads it; OUT is written as the app's save
// writes it: an unmodified document in the same format is copied byte for byte, otherwise
// (or with --modified) it is written in the source's style through the chunked save, with
// what nobody changed copied from FILE. --patch applies a JSON Patch to the loaded document
// as the editor's edits first. On failure the error is printed, OUT is left as it was, and
// the status is 1.

#include "cli/clicommand.h"

#include "host/host.h"
#include "interface/core/loader.h"
#include "interface/core/subtreesizes.h"
#include "interface/editor/document/model/editdocument.h"
#include "interface/editor/io/model/loader.h"
#include "interface/editor/io/model/saver.h"

#include <QString>

#include <cstdio>

namespace {

using namespace voxtrel;

int runSaveAs(const std::vector<std::string>& args)
{
    std::vector<std::string> files;
    bool modified = false;
    std::string patchFile;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--modified")
            modified = true;
        else if (args[i] == "--patch" && i + 1 < args.size())
            patchFile = args[++i];
        else
            files.push_back(args[i]);
    }
    if (files.size() != 2 || (!args.empty() && args.back() == "--patch")) {
        std::fprintf(stderr, "usage: voxtrel-cli save-as FILE OUT [--modified] [--patch PATCH.json]\n");
        return 2;
    }
    host::Host host({ "voxtrel-cli" }, nullptr);
    editor::HostCall call = [&host](std::string_view name, host::Json a) { return host.call(name, std::move(a)); };
    const QString source = QString::fromStdString(files[0]);
    auto loaded = editor::readAndParseFile(call, source);
    if (!loaded.ok) {
        std::fprintf(stderr, "%s\n", loaded.error.toUtf8().constData());
        return 1;
    }
    core::Value document = loaded.result.data;
    if (!patchFile.empty()) {
        auto patch = core::loadDocument(patchFile);
        if (!patch || !patch.value().data.isArray()) {
            std::fprintf(stderr, "%s\n",
                patch ? "Der Patch muss ein Array von Operationen sein" : patch.error().message.c_str());
            return 1;
        }
        editor::EditDocument doc;
        doc.reset(document);
        std::string error;
        if (!doc.replayOps(patch.value().data, &error) && !error.empty()) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        document = *doc.root();
        // As after every edit in the app: sizes, and the change marks with them, brought up to date.
        if (const auto* slots = doc.changedSlots())
            core::refreshSubtreeSizes(document, *slots);
        else
            core::computeSubtreeSizes(document);
        modified = true;
    }
    editor::SaveRequest request;
    request.document = document;
    request.source = loaded.result.source;
    request.target = QString::fromStdString(files[1]);
    request.currentFilePath = source;
    request.modified = modified;
    request.wasConcatenated = loaded.result.wasConcatenated;
    request.indent = loaded.result.indent;
    request.crlf = loaded.result.crlf;
    auto saved = editor::saveDocument(call, request);
    if (!saved.ok) {
        std::fprintf(stderr, "Fehler beim Speichern: %s\n", saved.error.toUtf8().constData());
        return 1;
    }
    std::printf("%s\n", saved.copied ? "copied" : "written");
    return 0;
}

voxtrel::cli::CliRegistration registration("save-as", "save-as FILE OUT [--modified] [--patch PATCH.json]", &runSaveAs);

} // namespace
