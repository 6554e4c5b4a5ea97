#include "exchange/kept_reply_file.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "exchange/card_number.h"
#include "exchange/exchange_id.h"
#include "exchange/journal_notifications.h"
#include "platform/private_file.h"
#include "platform/text.h"
#include "runtime/host_config.h"
#include "store/schema.h"

static_assert(std::string_view(kKeptReplyFilePrefix).starts_with(tb::store::kTerminalDbFileName),
              "kept reply files sit beside the journal, named after it");
static_assert(!std::string_view(kKeptFileOwnerPrefix).starts_with(kKeptReplyFilePrefix),
              "an owner file is no kept reply file");

namespace {

constexpr std::string_view kFirstLine = "tallybrook kept reply 1\n";

// What a column holds, and so how a file's column is taken in again. The library's own columns
// are checked for their form and taken as they are: masked by their content, a millisecond time
// that happens to pass the card number check would lose its digits. Only text that came from
// outside (a terminal, the host, a route) is masked again.
enum class ColumnForm : unsigned char {
  kIdentification,  // the exchange identification: finds its exchange's row, as it is
  kOutsideText,     // card numbers masked again
  kWord,            // a status, flag or channel word: letters and digits, too short for a card number
  kSequenceNumber,  // a message number the library counts: digits, fewer than a card number's
  kTime,            // milliseconds since 1970 or a local yyyymmddhhmmss stamp, a plausible time
};

// The exchange row's columns, in the order the file holds them.
struct KeptReplyColumn {
  const char* name;
  size_t offset;
  size_t size;
  ColumnForm form;
};
#define TB_COLUMN(name, form) \
  KeptReplyColumn { #name, offsetof(ST_CaspExchange, name), sizeof(ST_CaspExchange::name), ColumnForm::form }
constexpr KeptReplyColumn kKeptReplyColumns[] = {
    TB_COLUMN(requestId, kOutsideText),        TB_COLUMN(exchangeId, kIdentification),
    TB_COLUMN(initiatingPartyId, kOutsideText), TB_COLUMN(status, kWord),
    TB_COLUMN(channel, kWord),                 TB_COLUMN(channelSource, kOutsideText),
    TB_COLUMN(direction, kWord),               TB_COLUMN(parentRequestId, kOutsideText),
    TB_COLUMN(relayTarget, kOutsideText),      TB_COLUMN(serviceType, kOutsideText),
    TB_COLUMN(packageName, kOutsideText),      TB_COLUMN(serviceId, kOutsideText),
    TB_COLUMN(isAborted, kWord),               TB_COLUMN(initiatingCreateTime, kTime),
    TB_COLUMN(receiveTime, kTime),             TB_COLUMN(finishTime, kTime),
    TB_COLUMN(serviceContent, kWord),          TB_COLUMN(reqExchangeMsgId, kSequenceNumber),
    TB_COLUMN(respExchangeMsgId, kSequenceNumber),
};
#undef TB_COLUMN
constexpr bool WordsAreShorterThanCardNumbers() {
  for (const KeptReplyColumn& column : kKeptReplyColumns)
    if (column.form == ColumnForm::kWord && column.size > kMinCardNumberDigits) return false;
  return true;
}
static_assert(WordsAreShorterThanCardNumbers(), "a word column could hold a card number unmasked");

// The longest message number: an int's digits, fewer than any card number's.
constexpr size_t kMaxSequenceDigits = 10;
static_assert(kMaxSequenceDigits < kMinCardNumberDigits);
// The times a kept file may plausibly hold: from 1970, where a clock that has lost its date
// stands, to 2200. A millisecond time has at most 13 digits and a card number at least 13, so only
// 13-digit times may pass the card number check, as a local stamp may: they are the library's own.
constexpr int64_t kLatestMillis = 7258118400000LL;
constexpr int kEarliestYear = 1970;
constexpr int kLatestYear = 2199;

// The longest kind's name a file may give.
constexpr size_t kMaxWhatBytes = 64;

// The longest length a field's line may give: eight digits.
constexpr size_t kMaxLengthDigits = 8;

void PutKeptReplyField(std::string& out, std::string_view name, std::string_view value) {
  out.append(name);
  out += ' ';
  out += std::to_string(value.size());
  out += '\n';
  out.append(value);
  out += '\n';
}

// Takes "<name> <length>\n<value>\n" from the front of rest; false when rest does not start so or
// the value is longer than max.
bool TakeKeptReplyField(std::string_view& rest, std::string_view name, size_t max, std::string_view* value) {
  if (rest.size() <= name.size() || rest.substr(0, name.size()) != name || rest[name.size()] != ' ') return false;
  rest.remove_prefix(name.size() + 1);
  size_t length = 0, digits = 0;
  while (digits < rest.size() && digits < kMaxLengthDigits && rest[digits] >= '0' && rest[digits] <= '9')
    length = length * 10 + static_cast<size_t>(rest[digits++] - '0');
  if (digits == 0 || digits >= rest.size() || rest[digits] != '\n') return false;
  rest.remove_prefix(digits + 1);
  if (length > max || rest.size() < length + 1 || rest[length] != '\n') return false;
  *value = rest.substr(0, length);
  rest.remove_prefix(length + 1);
  return true;
}

std::string HostFolder() {
  GetModuleDirectory();
  return g_moduleDirectory;
}

bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The number written by the digits text (at most 18 of them).
int64_t DigitsValue(std::string_view text) {
  int64_t value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  return value;
}

bool PlausibleMillis(std::string_view text) {
  if (text.empty() || text.size() > 13 || !AllDigits(text)) return false;
  return DigitsValue(text) < kLatestMillis;
}

// "yyyymmddhhmmss" of a plausible day and hour.
bool PlausibleLocalStamp(std::string_view text) {
  if (text.size() != 14 || !AllDigits(text)) return false;
  const auto part = [&](size_t at, size_t digits) { return static_cast<int>(DigitsValue(text.substr(at, digits))); };
  const int year = part(0, 4), month = part(4, 2), day = part(6, 2);
  return year >= kEarliestYear && year <= kLatestYear && month >= 1 && month <= 12 && day >= 1 && day <= 31 &&
         part(8, 2) <= 23 && part(10, 2) <= 59 && part(12, 2) <= 59;
}

// Whether a column of the library's own has its form (an empty one always has).
bool OfItsForm(ColumnForm form, std::string_view value) {
  if (value.empty()) return true;
  switch (form) {
    case ColumnForm::kWord:
      return std::all_of(value.begin(), value.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      });
    case ColumnForm::kSequenceNumber: return value.size() <= kMaxSequenceDigits && AllDigits(value);
    case ColumnForm::kTime: return PlausibleMillis(value) || PlausibleLocalStamp(value);
    case ColumnForm::kIdentification:
    case ColumnForm::kOutsideText: return true;
  }
  return false;
}

// A count row's text, which the library wrote whole (OverRateRowText): its numbers of their form (a
// count of fewer digits than a card number, plausible times), written again around the channel
// source as its column now stands (masked); false when it is not such a text whole of the row's
// channel.
bool TakeCountText(std::string_view sourceAsWritten, KeptReply* reply) {
  OverRateRow count;
  if (!ReadOverRateRowText(reply->text, sourceAsWritten, &count)) return false;
  const auto plausible = [](int64_t ms) { return ms >= 0 && ms < kLatestMillis; };
  if (!plausible(count.count.firstMs) || !plausible(count.count.lastMs)) return false;
  reply->text = OverRateRowText(tb::FieldView(reply->row.channelSource), count.count, count.perSecond);
  return true;
}

}  // namespace

// A file is input, whoever wrote it last: what came from outside (its text, the columns a terminal,
// the host or a route filled) is masked again as the journal masks what a terminal sends, so an
// edited file puts no card number in the journal; the library's own columns (times, status, message
// numbers) and a count row's text are taken as they are once they have their form, and a file
// where one has not is refused whole. The exchange identification stays as it is: it finds its
// exchange's row, and an identification the host gave may be all digits; where it keys a row of
// its own instead, or names the reply on the log, it is masked there.
bool TakeKeptReplyAsInput(KeptReply* reply) {
  char* row = reinterpret_cast<char*>(&reply->row);
  for (const KeptReplyColumn& column : kKeptReplyColumns)
    if (!OfItsForm(column.form, std::string_view(row + column.offset, strnlen(row + column.offset, column.size))))
      return false;
  const std::string sourceAsWritten(tb::FieldView(reply->row.channelSource));
  for (const KeptReplyColumn& column : kKeptReplyColumns)
    if (column.form == ColumnForm::kOutsideText)
      MaskCardNumbers(row + column.offset, strnlen(row + column.offset, column.size));
  if (reply->kind == &kKeptUnawaitedCount) return TakeCountText(sourceAsWritten, reply);
  reply->text = MaskStoredTextAgain(reply->text);
  return true;
}

namespace {

bool IsKeptReplyFileName(std::string_view name) {
  constexpr size_t kPrefix = sizeof kKeptReplyFilePrefix - 1;
  if (name.size() != kPrefix + 32) return false;
  for (char c : name.substr(kPrefix))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;  // not a temporary name
  return true;
}

}  // namespace

std::string EncodeKeptReply(const KeptReply& reply) {
  std::string out(kFirstLine);
  const char* row = reinterpret_cast<const char*>(&reply.row);
  for (const KeptReplyColumn& column : kKeptReplyColumns)
    PutKeptReplyField(out, column.name, std::string_view(row + column.offset, strnlen(row + column.offset, column.size)));
  PutKeptReplyField(out, "what", reply.kind->what);
  PutKeptReplyField(out, "text", reply.text);
  return out;
}

bool DecodeKeptReply(std::string_view text, KeptReply* out) {
  if (text.substr(0, kFirstLine.size()) != kFirstLine) return false;
  std::string_view rest = text.substr(kFirstLine.size());
  KeptReply reply;
  char* row = reinterpret_cast<char*>(&reply.row);
  for (const KeptReplyColumn& column : kKeptReplyColumns) {
    std::string_view value;
    if (!TakeKeptReplyField(rest, column.name, column.size - 1, &value) || value.find('\0') != std::string_view::npos)
      return false;
    memcpy(row + column.offset, value.data(), value.size());  // the row is zeroed: terminated
  }
  std::string_view what, body;
  if (!TakeKeptReplyField(rest, "what", kMaxWhatBytes, &what) ||
      !TakeKeptReplyField(rest, "text", kMaxKeptReplyFileBytes, &body) || !rest.empty())
    return false;
  reply.kind = nullptr;
  for (const KeptKind* known : kKeptKinds)
    if (what == known->what) reply.kind = known;
  if (reply.kind == nullptr) return false;
  reply.text.assign(body);
  // A reply taken in again is written by its keys: an earlier attempt may have stored part of it.
  reply.newMessageKey = false;
  *out = std::move(reply);
  return true;
}

namespace {

// Whose a kept file is. A process names every file it keeps with its own 16 digits and 16 of the
// file's, and holds a lock on its owner file for as long as it may write them (made at its first
// kept file, let go as the journal's thread stops): another process takes in only the files of an
// owner that holds no such lock, so no document is journalled by two living processes. A file an
// earlier version wrote has no owner file, as one of an ended process.
constexpr size_t kOwnerDigits = 16;
struct KeptFileOwnership {
  std::mutex lock;                      // guards every member below
  char digits[kOwnerDigits + 1] = {};   // this process's digits; "" until made
  tb::LockedFile owner;                 // this process's owner file, while it holds its lock
  bool released = false;                // let go for good, as the journal's thread stopped
};

KeptFileOwnership& Ownership() {
  // Never destroyed: a receiving thread may keep a document while the process exits.
  static KeptFileOwnership* const ownership = new KeptFileOwnership;
  return *ownership;
}

// The owner file of the process whose digits a kept file's name starts with.
std::string OwnerFileOf(std::string_view digits) {
  return HostFolder() + kKeptFileOwnerPrefix + std::string(digits);
}

// Sixteen random lowercase hexadecimal digits into out; false when no randomness was to be had.
bool RandomDigits(char (&out)[kOwnerDigits + 1]) {
  char id[kExchangeIdSize] = {};
  CreateExchangeId(id);  // random: no two, of this process or another, the same
  if (strnlen(id, sizeof id) < kOwnerDigits) return false;
  memcpy(out, id, kOwnerDigits);
  out[kOwnerDigits] = '\0';
  return true;
}

// This process's digits, drawn at the first call, with its owner file made and locked, or made
// again at a later call when it could not be (a full disk); "" when no digits could be drawn. The
// digits stay what they are once drawn: files of this process carry them. Runs under
// ownership.lock.
const char* OwnDigits(KeptFileOwnership& ownership) {
  // Digits whose owner file is there belong to another process (one chance in 2^64): drawn again.
  for (int draw = 0; draw < 3 && ownership.digits[0] == '\0'; ++draw) {
    if (!RandomDigits(ownership.digits)) return "";
    if (tb::ProbeFileLock(OwnerFileOf(ownership.digits)) != tb::FileLockState::kMissing) ownership.digits[0] = '\0';
  }
  // Without an owner file the files still carry digits of their own; another process may then
  // take them in while this one lives, as it may an earlier version's files.
  if (ownership.digits[0] != '\0' && !ownership.owner.held() && !ownership.released)
    ownership.owner.Create(OwnerFileOf(ownership.digits));
  return ownership.digits;
}

std::string_view DigitsOf(const std::string& path) {
  constexpr size_t kPrefix = sizeof kKeptReplyFilePrefix - 1;
  const size_t name = path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1;
  if (path.size() < name + kPrefix + kOwnerDigits) return {};
  return std::string_view(path).substr(name + kPrefix, kOwnerDigits);
}

// A new kept file's path under this process's digits; "" when none can be made.
std::string NewOwnPath() {
  KeptFileOwnership& ownership = Ownership();
  std::string own;
  {
    std::lock_guard<std::mutex> hold(ownership.lock);
    own = OwnDigits(ownership);
  }
  char serial[kOwnerDigits + 1] = {};
  if (own.empty() || !RandomDigits(serial)) return "";
  return HostFolder() + kKeptReplyFilePrefix + own + serial;
}

}  // namespace

std::string WriteKeptReplyFile(const KeptReply& reply) {
  const std::string path = NewOwnPath();
  if (path.empty() || !tb::CreatePrivateFile(path, EncodeKeptReply(reply)) || !tb::SyncDirectoryOf(path)) return "";
  return path;
}

bool IsOwnKeptReplyFile(const std::string& path) {
  KeptFileOwnership& ownership = Ownership();
  std::lock_guard<std::mutex> hold(ownership.lock);
  return ownership.digits[0] != '\0' && DigitsOf(path) == ownership.digits;
}

bool MayTakeInKeptReplyFile(const std::string& path) {
  if (IsOwnKeptReplyFile(path)) return true;
  const std::string owner = OwnerFileOf(DigitsOf(path));
  switch (tb::ProbeFileLock(owner)) {
    case tb::FileLockState::kHeld: return false;
    case tb::FileLockState::kFree: tb::RemoveFile(owner); return true;  // its process ended
    case tb::FileLockState::kMissing: return true;
  }
  return false;
}

std::string ClaimKeptReplyFile(const std::string& path) {
  if (IsOwnKeptReplyFile(path)) return path;
  const std::string own = NewOwnPath();
  if (own.empty()) return path;  // no owner file to name it after: taken in where it is
  if (!tb::RenameFileKeepingAnyThere(path, own)) return "";
  tb::SyncDirectoryOf(own);
  return own;
}

void ReleaseKeptReplyFiles() {
  KeptFileOwnership& ownership = Ownership();
  std::lock_guard<std::mutex> hold(ownership.lock);
  ownership.released = true;
  ownership.owner.Remove();
}

void RemoveKeptReplyFile(const std::string& path) {
  if (!path.empty()) tb::RemoveFile(path);
}

bool SetKeptReplyFileAside(const std::string& path) {
  return tb::RenameFileKeepingAnyThere(path, path + kUnreadableKeptReplySuffix) && tb::SyncDirectoryOf(path);
}

std::vector<std::string> ListKeptReplyFiles() {
  const std::string folder = HostFolder();
  std::vector<std::string> paths;
  for (const std::string& name : tb::ListFilesStartingWith(folder, kKeptReplyFilePrefix))
    if (IsKeptReplyFileName(name)) paths.push_back(folder + name);
  return paths;
}

bool ReadKeptReplyFile(const std::string& path, KeptReply* out) {
  // A file an older version was linking into place when its process ended still has its temporary
  // name: that one goes, and the file is read as any other. Any other second name refuses it.
  tb::DropTemporarySecondName(path);
  std::string text;
  KeptReply reply;
  if (!tb::ReadOwnFile(path, kMaxKeptReplyFileBytes + 4096, &text) || !DecodeKeptReply(text, &reply) ||
      !TakeKeptReplyAsInput(&reply))
    return false;
  *out = std::move(reply);
  return true;
}
