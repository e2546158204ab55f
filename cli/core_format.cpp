// voxtrel-cli format FILE [--indent N|tab|0]: prints the document serialised, by default
// in the file's own style (its indent; concatenated values one after another).

#include "cli/clicommand.h"

#include "interface/core/loader.h"
#include "interface/core/writer.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace voxtrel::core;

// Loads a document and writes it back to stdout as JSON, with toStdout as the sink that the writer
// hands its pieces to. The indent comes from --indent or, without it, from the loaded document,
// and the same choice decides how concatenated input is laid out. A short write stops the output
// and turns the status to 1.
bool toStdout(std::string_view piece) { return std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size(); }

int runFormat(const std::vector<std::string>& args)
{
    std::string path;
    std::string indent;
    bool haveIndent = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--indent" && i + 1 < args.size()) {
            const std::string& v = args[++i];
            haveIndent = true;
            if (v == "tab") {
                indent = "\t";
            } else {
                int n = std::atoi(v.c_str());
                // atoi gives 0 for text that is no number, so 0 counts only when spelt "0": "abc"
                // ends with status 2, while "4" becomes four spaces.
                if (n < 0 || n > 10 || (n == 0 && v != "0")) {
                    std::fprintf(stderr, "--indent takes 0 to 10 or tab\n");
                    return 2;
                }
                indent.assign(static_cast<size_t>(n), ' ');
            }
        } else if (path.empty()) {
            path = args[i];
        } else {
            std::fprintf(stderr, "usage: voxtrel-cli format FILE [--indent N|tab|0]\n");
            return 2;
        }
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: voxtrel-cli format FILE [--indent N|tab|0]\n");
        return 2;
    }
    auto doc = loadDocument(path);
    if (!doc) {
        std::fprintf(stderr, "%s\n", doc.error().message.c_str());
        return 1;
    }
    const LoadedDocument& d = doc.value();
    if (!haveIndent)
        indent = d.indent;
    bool ok = true;
    // The values go out one by one only when --indent is absent; with it, the container that holds
    // them is written whole.
    if (d.wasConcatenated && !haveIndent) {
        for (uint32_t i = 0; ok && i < d.data.size(); ++i) {
            if (i)
                ok = toStdout("\n");
            ok = ok && writeJson(d.data.at(i), indent, toStdout);
        }
    } else {
        ok = writeJson(d.data, indent, toStdout);
    }
    ok = ok && toStdout("\n");
    return ok ? 0 : 1;
}

// main takes the permitted options from this text too, so an option not named here is refused
// before runFormat runs.
voxtrel::cli::CliRegistration reg(
    "format", "format FILE [--indent N|tab|0]   print the document serialised", &runFormat);

} // namespace
