// voxtrel-cli parse FILE [--strict]: parses a file as a load would and reports what the
// loader records, or the error text (exit status 1).

#include "cli/clicommand.h"

#include "interface/core/loader.h"
#include "interface/core/mappedtext.h"
#include "interface/core/subtreesizes.h"

#include <cstdio>
#include <string>

namespace {

using namespace voxtrel::core;

// Reports whether a file parses and how many nodes it holds, by one of two routes. With --strict
// the mapped text goes straight to the parser, set to reject invalid UTF-8; otherwise the loader
// does the work, and what it noted about indent, line ends and concatenation is printed too. On
// either route a failure prints its error text and gives status 1.
std::string describeIndent(const std::string& indent)
{
    if (indent.empty())
        return "none";
    if (indent == "\t")
        return "tab";
    return std::to_string(indent.size()) + " spaces";
}

int runParse(const std::vector<std::string>& args)
{
    std::string path;
    bool strict = false;
    for (const std::string& a : args) {
        if (a == "--strict")
            strict = true;
        else if (path.empty())
            path = a;
        else {
            std::fprintf(stderr, "usage: voxtrel-cli parse FILE [--strict]\n");
            return 2;
        }
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: voxtrel-cli parse FILE [--strict]\n");
        return 2;
    }
    if (strict) {
        auto mapped = MappedText::open(path);
        if (!mapped) {
            std::fprintf(stderr, "%s\n", mapped.error().message.c_str());
            return 1;
        }
        ParseOptions options;
        options.invalidUtf8 = Utf8Policy::Reject;
        auto v = parseJson(mapped.value().text(), options);
        if (!v) {
            std::fprintf(stderr, "%s\n", v.error().message.c_str());
            return 1;
        }
        std::printf("valid JSON, %llu nodes\n", static_cast<unsigned long long>(computeSubtreeSizes(v.value())));
        return 0;
    }
    auto doc = loadDocument(path);
    if (!doc) {
        std::fprintf(stderr, "%s\n", doc.error().message.c_str());
        return 1;
    }
    const LoadedDocument& d = doc.value();
    std::printf("nodes: %llu\nindent: %s\ncrlf: %s\nconcatenated: %s\n",
        static_cast<unsigned long long>(computeSubtreeSizes(d.data)), describeIndent(d.indent).c_str(),
        d.crlf ? "yes" : "no", d.wasConcatenated ? "yes" : "no");
    return 0;
}

// main scans this whole text for options, the description included, and a later mention overwrites
// an earlier one. The colon after the second --strict keeps it marked as taking no value; with a
// space there, main would leave the argument after --strict unchecked.
voxtrel::cli::CliRegistration reg(
    "parse", "parse FILE [--strict]   parse as a load would; --strict: one RFC 8259 value in valid UTF-8", &runParse);

} // namespace
