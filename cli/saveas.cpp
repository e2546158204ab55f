// voxtrel-cli save-as FILE OUT [--modified]: the application's open and save without a
// window. FILE is loaded as the app loads it; OUT is written as the app's save writes it: an
// unmodified document in the same format is copied byte for byte, otherwise (or with
// --modified) it is serialised in the source's style through the chunked save. On failure
// the error is printed, OUT is left as it was, and the status is 1.

#include "cli/clicommand.h"

#include "host/host.h"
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
    for (const std::string& a : args) {
        if (a == "--modified")
            modified = true;
        else
            files.push_back(a);
    }
    if (files.size() != 2) {
        std::fprintf(stderr, "usage: voxtrel-cli save-as FILE OUT [--modified]\n");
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
    editor::SaveRequest request;
    request.document = loaded.result.data;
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

voxtrel::cli::CliRegistration registration("save-as", "save-as FILE OUT [--modified]", &runSaveAs);

} // namespace
