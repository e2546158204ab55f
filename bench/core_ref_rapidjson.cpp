// Reference for the load benchmark: read a file and parse it into a RapidJSON Document
// (non-destructive parse, default allocator), in a fresh process. JSON Lines files are
// parsed line by line into one array.

#include <rapidjson/document.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: core_ref_rapidjson FILE\n");
        return 2;
    }
    std::string path = argv[1];
    bool lines = path.ends_with(".jsonl") || path.ends_with(".ndjson");
    // The clock starts before the file is opened, so the printed load time covers reading as well
    // as parsing.
    auto t0 = std::chrono::steady_clock::now();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return 1;
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    std::vector<char> buf(static_cast<size_t>(size) + 1);
    if (std::fread(buf.data(), 1, static_cast<size_t>(size), f) != static_cast<size_t>(size))
        return 1;
    std::fclose(f);
    buf[static_cast<size_t>(size)] = 0;
    rapidjson::Document doc;
    if (lines) {
        doc.SetArray();
        char* p = buf.data();
        char* end = p + size;
        while (p < end) {
            char* nl = static_cast<char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
            char* e = nl ? nl : end;
            // Only lines of zero length are skipped; one holding just a carriage return reaches
            // the parser, fails as an empty document and ends the run.
            if (e > p) {
                // Sharing doc's allocator places the parsed line in doc's memory pool, which
                // outlives this object.
                rapidjson::Document line(&doc.GetAllocator());
                line.Parse(p, static_cast<size_t>(e - p));
                if (line.HasParseError())
                    return 1;
                // This copies the line deeply into the same pool, so the parsed line and its copy
                // both count towards the peak. Move() is there because PushBack needs an lvalue.
                doc.PushBack(rapidjson::Value(line, doc.GetAllocator()).Move(), doc.GetAllocator());
            }
            // Without a final newline e equals end, and p lands one past it, ending the loop.
            p = e + 1;
        }
    } else {
        doc.Parse(buf.data(), static_cast<size_t>(size));
        if (doc.HasParseError())
            return 1;
    }
    auto t1 = std::chrono::steady_clock::now();
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    // Linux reports ru_maxrss in KiB, hence one division to get MiB; the peak includes the file
    // buffer.
    double peak = static_cast<double>(ru.ru_maxrss) / 1024.0;
    double file = static_cast<double>(size) / (1024.0 * 1024.0);
    std::printf(
        "load %.3f s  peak %.1f MiB = %.2fx file\n", std::chrono::duration<double>(t1 - t0).count(), peak, peak / file);
    return 0;
}
