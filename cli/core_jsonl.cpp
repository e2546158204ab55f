// voxtrel-cli jsonl FILE [--indent N|tab]: converts between JSON and JSON Lines. A .jsonl or
// .ndjson file becomes the indented JSON array of its records; any other file becomes JSON
// Lines (one compact line per element of an array root, or one line).

#include "cli/clicommand.h"

#include "interface/core/loader.h"
#include "interface/core/mappedtext.h"
#include "interface/core/writer.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace voxtrel::core;

int runJsonl(const std::vector<std::string>& args)
{
    std::string path;
    std::string indent = "  ";
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--indent" && i + 1 < args.size()) {
            const std::string& v = args[++i];
            indent = v == "tab" ? std::string("\t") : std::string(static_cast<size_t>(std::atoi(v.c_str())), ' ');
        } else if (path.empty()) {
            path = args[i];
        }
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: voxtrel-cli jsonl FILE [--indent N|tab]\n");
        return 2;
    }
    Result<std::string> out = std::string();
    if (isJsonLinesName(path)) {
        auto mapped = MappedText::open(path);
        if (!mapped) {
            std::fprintf(stderr, "%s\n", mapped.error().message.c_str());
            return 1;
        }
        out = jsonlToJson(mapped.value().text(), indent);
        if (out)
            out.value().push_back('\n');
    } else {
        auto doc = loadDocument(path);
        if (!doc) {
            std::fprintf(stderr, "%s\n", doc.error().message.c_str());
            return 1;
        }
        out = jsonToJsonl(&doc.value().data);
    }
    if (!out) {
        std::fprintf(stderr, "%s\n", out.error().message.c_str());
        return 1;
    }
    std::fwrite(out.value().data(), 1, out.value().size(), stdout);
    return 0;
}

voxtrel::cli::CliRegistration reg(
    "jsonl", "jsonl FILE [--indent N|tab]   JSON Lines to a JSON array, or JSON to JSON Lines", &runJsonl);

} // namespace
