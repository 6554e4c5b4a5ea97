// The private file of a reply kept in memory because the journal did not take it (another process
// held it locked, the disk was full): written beside the journal before the host is told, so a
// crash of the process does not lose the reply, and removed once the journal has it. A process
// takes the files an earlier one left into the journal (exchange/journal_keeper.h).
//
// One file a reply, "VentraTerminal.db.kept-" and 32 hexadecimal digits, mode 0600, written under
// a temporary name, synced and renamed into place. It holds the reply's rows as the journal writes
// them: the exchange row's columns, the kind of document and the message text, whose card data is
// masked already. The first 16 digits are the process's that keeps it: while that process lives it
// holds a lock on its owner file ("VentraTerminal.db.keeper-" and its 16 digits), and no other
// process takes its files in.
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

// The start of an owner file's name, before its process's 16 digits.
inline constexpr char kKeptFileOwnerPrefix[] = "VentraTerminal.db.keeper-";

// Writes the reply's file into the host folder, under this process's digits (its owner file made
// at the first); its path, or "" when it could not be written (the caller says so).
std::string WriteKeptReplyFile(const KeptReply& reply);
// Whether a kept reply file is this process's (its digits).
bool IsOwnKeptReplyFile(const std::string& path);
// Whether this process may take a kept reply file in: its own, or one whose process holds no lock
// on its owner file (it ended; an earlier version's file has none). The owner file of an ended
// process goes as it is found.
bool MayTakeInKeptReplyFile(const std::string& path);
// Makes a file that MayTakeInKeptReplyFile let this process take in its own, before the journal
// gets its document: renamed under this process's digits, so that no other process takes it in
// too. Its path now: path itself when it is this process's already, or when this process has no
// digits to name it after; "" when another process took it first, or it is gone.
std::string ClaimKeptReplyFile(const std::string& path);
// Lets go of this process's owner file, as the journal's thread stops: what is left in kept files
// from then on is any later process's to take in.
void ReleaseKeptReplyFiles();
// Removes the file of a reply now in the journal (a path of "" does nothing).
void RemoveKeptReplyFile(const std::string& path);

// The kept reply files in the host folder, by path.
std::vector<std::string> ListKeptReplyFiles();
// Reads one back (a file is input: it may have been edited): what came from outside masked again,
// the library's own columns taken as they are once they have their form (a time a plausible time);
// false when it is not a kept reply file whole, one of its own columns is not of its form, or the
// file has another name or owner (refused before it is read). A second name that is the file's own
// temporary one (an older version's writer ended between its two steps) is dropped first.
bool ReadKeptReplyFile(const std::string& path, KeptReply* out);

// What the name of a kept reply file that cannot be read back ends with once it is set aside: no
// longer a kept reply file's name.
inline constexpr char kUnreadableKeptReplySuffix[] = ".unreadable";
// Sets such a file aside under that name; false when it could not be renamed.
bool SetKeptReplyFileAside(const std::string& path);
