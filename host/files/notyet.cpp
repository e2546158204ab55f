// Placeholders for the file services until they are built: each answers with an error,
// never with a success it did not earn.
#include "filecommands.h"

namespace voxtrel::host::files {

namespace {
    // Builds the failed result that the placeholders below share: a fixed German prefix followed
    // by the command name, so copyFile answers "Noch nicht verfügbar: copy_file". The name is
    // spelled as in Host's command table, which lets the caller see which call was refused.
    CommandResult notYet(const char* name)
    {
        return CommandResult::fail(std::string("Noch nicht verfügbar: ") + name);
    }
} // namespace

// The parameters stay unnamed because none of them is read: the answer is the same whether or not
// the path exists, and no file is opened.
CommandResult getFileSize(const std::string&) { return notYet("get_file_size"); }
CommandResult readFileRaw(const std::string&) { return notYet("read_file_raw"); }
CommandResult readFileFast(const std::string&) { return notYet("read_file_fast"); }
CommandResult readFileChunk(const std::string&, uint64_t, uint64_t) { return notYet("read_file_chunk"); }
CommandResult getFileStats(const std::string&) { return notYet("get_file_stats"); }
// The store is left untouched, so start, chunk, finish and cancel fail alike in whatever order
// they are called, and no save is begun that would need cancelling.
CommandResult saveFileStart(ChunkedSaveStore&, const std::string&) { return notYet("save_file_start"); }
CommandResult saveFileChunk(ChunkedSaveStore&, const std::string&, const std::string&, std::optional<bool>)
{
    return notYet("save_file_chunk");
}
CommandResult saveFileFinish(ChunkedSaveStore&, const std::string&) { return notYet("save_file_finish"); }
CommandResult saveFileCancel(ChunkedSaveStore&, const std::string&) { return notYet("save_file_cancel"); }
CommandResult writeFileFast(const std::string&, const std::string&) { return notYet("write_file_fast"); }
CommandResult copyFile(const std::string&, const std::string&) { return notYet("copy_file"); }
CommandResult validateExportPath(const std::string&, const std::vector<std::string>&)
{
    return notYet("validate_export_path");
}
CommandResult parseJsonCompact(CompactStore&, const std::string&) { return notYet("parse_json_compact"); }
CommandResult getCompactBytes(CompactStore&) { return notYet("get_compact_bytes"); }
CommandResult writeJsonPretty(const std::string&, const Json&, std::optional<bool>, std::optional<bool>,
    const std::optional<std::string>&, std::optional<bool>)
{
    return notYet("write_json_pretty");
}

} // namespace voxtrel::host::files
