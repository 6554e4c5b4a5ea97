#include "exchange/kept_reply_file.h"

#include <cstddef>
#include <cstring>

#include "exchange/card_number.h"
#include "exchange/exchange_id.h"
#include "platform/private_file.h"
#include "runtime/host_config.h"
#include "store/schema.h"

static_assert(std::string_view(kKeptReplyFilePrefix).starts_with(tb::store::kTerminalDbFileName),
              "kept reply files sit beside the journal, named after it");

namespace {

constexpr std::string_view kFirstLine = "tallybrook kept reply 1\n";

// The exchange row's columns, in the order the file holds them.
struct KeptReplyColumn {
  const char* name;
  size_t offset;
  size_t size;
};
#define TB_COLUMN(name) KeptReplyColumn{#name, offsetof(ST_CaspExchange, name), sizeof(ST_CaspExchange::name)}
constexpr KeptReplyColumn kKeptReplyColumns[] = {
    TB_COLUMN(requestId),       TB_COLUMN(exchangeId),     TB_COLUMN(initiatingPartyId),
    TB_COLUMN(status),          TB_COLUMN(channel),        TB_COLUMN(channelSource),
    TB_COLUMN(direction),       TB_COLUMN(parentRequestId), TB_COLUMN(relayTarget),
    TB_COLUMN(serviceType),     TB_COLUMN(packageName),    TB_COLUMN(serviceId),
    TB_COLUMN(isAborted),       TB_COLUMN(initiatingCreateTime), TB_COLUMN(receiveTime),
    TB_COLUMN(finishTime),      TB_COLUMN(serviceContent), TB_COLUMN(reqExchangeMsgId),
    TB_COLUMN(respExchangeMsgId),
};
#undef TB_COLUMN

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

// A file is input, whoever wrote it last: its text and its columns are masked again as the journal
// masks what a terminal sends, so an edited file puts no card number in the journal. The exchange
// identification stays as it is: it finds its exchange's row, and an identification the host gave
// may be all digits; where it keys a row of its own instead, or names the reply on the log, it is
// masked there.
void MaskAsInput(KeptReply* reply) {
  reply->text = MaskStoredTextAgain(reply->text);
  char* row = reinterpret_cast<char*>(&reply->row);
  for (const KeptReplyColumn& column : kKeptReplyColumns) {
    if (column.offset == offsetof(ST_CaspExchange, exchangeId)) continue;
    MaskCardNumbers(row + column.offset, strnlen(row + column.offset, column.size));
  }
}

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

std::string WriteKeptReplyFile(const KeptReply& reply) {
  char name[kExchangeIdSize] = {};
  CreateExchangeId(name);  // random: no two files, of this process or another, share a name
  if (name[0] == '\0') return "";
  const std::string path = HostFolder() + kKeptReplyFilePrefix + name;
  if (!tb::CreatePrivateFile(path, EncodeKeptReply(reply)) || !tb::SyncDirectoryOf(path)) return "";
  return path;
}

void RemoveKeptReplyFile(const std::string& path) {
  if (!path.empty()) tb::RemoveFile(path);
}

std::vector<std::string> ListKeptReplyFiles() {
  const std::string folder = HostFolder();
  std::vector<std::string> paths;
  for (const std::string& name : tb::ListFilesStartingWith(folder, kKeptReplyFilePrefix))
    if (IsKeptReplyFileName(name)) paths.push_back(folder + name);
  return paths;
}

bool ReadKeptReplyFile(const std::string& path, KeptReply* out) {
  std::string text;
  if (!tb::ReadPrivateFile(path, kMaxKeptReplyFileBytes + 4096, &text) || !DecodeKeptReply(text, out)) return false;
  MaskAsInput(out);
  return true;
}
