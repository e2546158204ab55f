#pragma once

// Saving a document in its source's style, and writing exports, through the host's
// chunked save: the target is replaced only when every chunk arrived, and any failure
// after the save started cancels it so that the target stays as it was. Widget-free; runs
// on a worker thread (the document must not change meanwhile).

#include "interface/editor/io/model/filereader.h"

#include "interface/core/sourcewriter.h"
#include "interface/core/value.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <string>

namespace voxtrel::editor {

inline constexpr size_t kSaveChunkUnits = 10 * 1024 * 1024;
inline constexpr size_t kExportSliceUnits = 1024 * 1024;

struct SaveRequest {
    core::Value document;
    QString target; // the chosen path
    QString currentFilePath; // the document's file, empty when it has none
    bool modified = false;
    bool wasConcatenated = false;
    std::string indent = "  ";
    bool crlf = false;
    QStringList otherDocuments; // files of the other open documents, which must not be overwritten
    uint64_t expectedBytes = 0; // about how long the text will be (the file as loaded), 0 unknown: for progress
    // The bytes the document was parsed from: when they are still what was loaded, what
    // nobody changed is copied from them (see core::writeJsonFromSource).
    std::shared_ptr<core::FileSource> source;
};

struct SaveOutcome {
    bool ok = false;
    bool copied = false; // unchanged and same format: the source was copied byte for byte
    bool sourceChanged = false; // the source changed on disk since the load: written anew
    QString error; // the host's message, without the "Fehler beim Speichern: " prefix
};

// Short progress texts for the notification line ("Schreibe… 40%").
using NoticeFunction = std::function<void(const QString& text)>;

// The document's text as a save writes it: JSON Lines for a .jsonl target; for a
// concatenated source whose root is an array, each element in the source's indent on its
// own, joined by line feeds with a final one; else the whole document in the source's indent.
std::string serialiseForSave(const SaveRequest& request);
// The same text handed to `sink` piece by piece as it is written, never held whole; false
// as soon as `sink` returns false.
// With `source`, the source bytes the untouched parts are copied from (already checked to
// be the loaded ones), and `sourceFailed` told whether they could not be read.
// `copyRange`, when given with a source, takes the long runs of source text to copy file to
// file instead of passing them through `sink`.
bool streamForSave(const SaveRequest& request, const std::function<bool(std::string_view)>& sink,
    const core::SourceBytes* source = nullptr, bool* sourceFailed = nullptr,
    const std::function<bool(uint64_t offset, uint64_t length)>& copyRange = {});

// Whether the target is written as JSON Lines, and whether the source was JSON Lines.
bool isJsonLinesTarget(const QString& path);
bool isJsonLinesSource(const QString& path);

SaveOutcome saveDocument(const HostCall& call, const SaveRequest& request, const NoticeFunction& notice = {},
    size_t chunkUnits = kSaveChunkUnits);

// Sends `text` to `path` through the chunked save in slices of at most `sliceUnits` UTF-16
// code units, never splitting a character. On failure after the start the save is
// cancelled and the first failure is returned.
SaveOutcome writeChunked(const HostCall& call, const QString& path, const std::string& text, bool crlf,
    size_t sliceUnits, const std::function<void(size_t done, size_t total)>& progress = {});

// The export writer after its dialog: refuses targets that are open documents (`sources`),
// then writes the text in slices of 1,048,576 code units.
SaveOutcome writeExport(const HostCall& call, const QString& path, const std::string& text, const QStringList& sources,
    size_t sliceUnits = kExportSliceUnits);

// Byte length of the longest prefix of `text` from `offset` holding at most `units` UTF-16
// code units without splitting a character.
size_t prefixBytesForUnits(std::string_view text, size_t offset, size_t units);
size_t utf16Units(std::string_view utf8);

} // namespace voxtrel::editor
