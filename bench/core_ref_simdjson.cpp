// Reference for the load benchmark: read a file and parse it with simdjson's DOM parser,
// in a fresh process. Prints wall time and peak memory like voxtrel-cli bench-load.
// JSON Lines files (.jsonl/.ndjson) are parsed record by record with parse_many.

#include <simdjson.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <sys/resource.h>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: core_ref_simdjson FILE\n");
        return 2;
    }
    std::string path = argv[1];
    bool lines = path.size() > 6 && (path.ends_with(".jsonl") || path.ends_with(".ndjson"));
    auto t0 = std::chrono::steady_clock::now();
    simdjson::padded_string text;
    if (simdjson::padded_string::load(path).get(text)) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    simdjson::dom::parser parser;
    size_t docs = 0;
    if (lines) {
        // A DOM per record is kept alive by nothing here; memory is the parser's buffers.
        simdjson::dom::document_stream stream;
        if (parser.parse_many(text).get(stream))
            return 1;
        for (auto doc : stream) {
            if (doc.error())
                return 1;
            ++docs;
        }
    } else {
        simdjson::dom::element root;
        auto err = parser.parse(text).get(root);
        if (err) {
            std::fprintf(stderr, "%s\n", simdjson::error_message(err));
            return 1;
        }
        docs = 1;
    }
    auto t1 = std::chrono::steady_clock::now();
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    double peak = static_cast<double>(ru.ru_maxrss) / 1024.0;
    double file = static_cast<double>(text.size()) / (1024.0 * 1024.0);
    std::printf("load %.3f s  peak %.1f MiB = %.2fx file  docs %zu\n", std::chrono::duration<double>(t1 - t0).count(),
        peak, peak / file, docs);
    return 0;
}
