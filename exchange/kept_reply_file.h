// The private file of a reply kept in memory because the journal did not take it (another process
// held it locked, the disk was full): written beside the journal before the host is told, so a
// crash of the process does not lose the reply, and removed once the journal has it. A process
// takes the files an earlier one left into the journal (exchange/journal_keeper.h).
//
// One file a reply, "VentraTerminal.db.kept-" and 32 hexadecimal digits, mode 0600, written under
// a temporary name, synced and linked into place. It holds the reply's rows as the journal writes
// them: the exchange row's columns, the kind of document and the message text, whose card data is
// masked already.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "exchange/journal_keeper.h"

// The start of every kept reply's file name, beside the journal.
inline constexpr char kKeptReplyFilePrefix[] = "VentraTerminal.db.kept-";
// The longest kept reply file read back: a reply's text, each NUL byte written as two characters,
// and its columns.
inline constexpr size_t kMaxKeptReplyFileBytes = 2 * 1024 * 1024 + 8192;

// A reply's file contents, and the reply read back from them (false, *out untouched, for anything
// that is not such a file whole).
std::string EncodeKeptReply(const KeptReply& reply);
bool DecodeKeptReply(std::string_view text, KeptReply* out);

// Takes a decoded reply in as input (ReadKeptReplyFile): what came from outside masked again, the
// library's own columns and a count row's text checked for their form; false, *reply then
// unspecified, when one is not of its form.
bool TakeKeptReplyAsInput(KeptReply* reply);

// Writes the reply's file into the host folder; its path, or "" when it could not be written (the
// caller says so).
std::string WriteKeptReplyFile(const KeptReply& reply);
// Removes the file of a reply now in the journal (a path of "" does nothing).
void RemoveKeptReplyFile(const std::string& path);

// The kept reply files in the host folder, by path.
std::vector<std::string> ListKeptReplyFiles();
// Reads one back (a file is input: it may have been edited): what came from outside masked again,
// the library's own columns taken as they are once they have their form (a time a plausible time);
// false when it is not a kept reply file whole, one of its own columns is not of its form, or the
// file has another name or owner (refused before it is read).
bool ReadKeptReplyFile(const std::string& path, KeptReply* out);

// What the name of a kept reply file that cannot be read back ends with once it is set aside: no
// longer a kept reply file's name.
inline constexpr char kUnreadableKeptReplySuffix[] = ".unreadable";
// Sets such a file aside under that name; false when it could not be renamed.
bool SetKeptReplyFileAside(const std::string& path);
