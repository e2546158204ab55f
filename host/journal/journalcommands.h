#pragma once

// The journal commands (see JournalStore for what each does and replies):
//   journal_begin {path}          -> {path, size, mtime_ns, ctime_ns, hash}
//   journal_append {path, line}   -> null
//   journal_flush {path}          -> null, once the lines appended so far are durable
//   journal_remove {path}         -> null
//   journal_find {path}           -> {text, matches, set_aside}
//   journal_source {path}         -> {path, size, mtime_ns, ctime_ns, hash}
//   journal_set_aside {path}      -> the set-aside file's name, or null
//   journal_pending {}            -> [{path, matches}]

#include "host/host.h"
#include "host/journal/journalstore.h"

#include <vector>

namespace voxtrel::host::journal {

std::vector<CommandSpec> journalCommands(JournalStore& store);

} // namespace voxtrel::host::journal
