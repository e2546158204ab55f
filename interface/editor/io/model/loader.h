#pragma once

#include "interface/editor/io/model/filereader.h"

#include "interface/core/sourcewriter.h"
#include "interface/core/value.h"
#include "interface/editor/journal/model/editjournal.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace voxtrel::editor {

// What reading and parsing a file hands to the editor's finalisation.
struct LoadResult {
    core::Value data;
    uint64_t fileSize = 0;
    uint64_t nodeCount = 0; // 0: taken from the tree's sizes
    bool wasConcatenated = false;
    std::string indent = "  ";
    bool crlf = false;
    // The file the document was parsed from, kept open so that a save copies what nobody
    // changed from it (null: the text came through the host, or from no file).
    std::shared_ptr<core::FileSource> source;
    QString name; // empty: the file's base name
    size_t replacedSequences = 0; // invalid UTF-8 sequences replaced while reading
    double readSeconds = 0; // where the time went, for diagnostics and benchmarks
    double parseSeconds = 0;
    // For a root array of very many elements: rows before each element with everything
    // expanded (element j starts at prefix[j]), summed on the loading thread so that the
    // tree's first expand-all frame does not walk millions of elements. Null otherwise.
    std::shared_ptr<std::vector<uint64_t>> rootRowPrefix;
    // The file's edit journal, begun once the file was read (null: none, as for a result
    // that no file holds). `restored`: the document with the journaled edits of an earlier
    // run replayed and their history, which the session takes over instead of `data`.
    std::shared_ptr<EditJournal> journal;
    std::shared_ptr<EditDocument> restored;
    // The journal on disk had to stay as it was: the document has none (see
    // DocumentSession::journalKept).
    bool journalKept = false;
};

struct LoadOutcome {
    bool ok = false;
    LoadResult result;
    QString error;
};

// Reads and parses a document file at any size: the file is mapped into memory and parsed in
// place, its pages given back as the parse passes them (core::loadDocument), as JSON Lines
// for .jsonl/.ndjson names, else as whole or concatenated JSON, with the source's indent,
// line endings and concatenation recorded. Invalid UTF-8 reads as U+FFFD and is counted in
// `replacedSequences`. Files that cannot be mapped (pipes, devices, empty files, files sized
// only by reading them) are read through the host with readFileContent (`limits` apply only
// there) and parsed from that copy; so are paths that the host refuses (get_file_size) or
// that cannot be opened here, so that their error is the host's. The tree's size annotations are in place on return, so
// the result is ready to show. Runs on a worker thread; `cancel` stops it between steps and inside the parse.
LoadOutcome readAndParseFile(const HostCall& call, const QString& path, const ProgressFunction& progress = {},
    const std::atomic<bool>* cancel = nullptr, const ReadLimits& limits = {});

} // namespace voxtrel::editor
