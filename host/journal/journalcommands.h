#pragma once

// The journal commands (journalstore.h describes each, its arguments and its reply):
//   journal_begin {path}                     -> {path, size, mtime_ns, ctime_ns, hash, token, bytes}
//   journal_continue {path, expect, bytes}   -> {path, size, mtime_ns, ctime_ns, hash, token, bytes}
//   journal_append {path, token, line}       -> null
//   journal_flush {path, token}              -> null, once the lines appended so far are durable
//   journal_rewrite {path, token, text, bytes} -> {bytes}
//   journal_remove {path, token}             -> {removed}; token 0: the journal left on disk
//   journal_find {path}                      -> {found, header, entries, last_seq, bytes, torn, matches, set_aside}
//   journal_read {path, offset, max}         -> {text, next, end}
//   journal_source {path}                    -> {path, size, mtime_ns, ctime_ns, hash}
//   journal_set_aside {path}                 -> the set-aside file's name, or null
//   journal_pending {}                       -> [{path, matches}]

#include "host/host.h"
#include "host/journal/journalstore.h"

#include <vector>

namespace voxtrel::host::journal {

std::vector<CommandSpec> journalCommands(JournalStore& store);

} // namespace voxtrel::host::journal
