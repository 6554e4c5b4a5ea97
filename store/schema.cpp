#include "store/schema.h"

#include <iterator>

namespace tb::store {
namespace {

// Every column is text declared char(n), n being the width of the field that receives it in
// memory; the row-number keys are the only integers. Names are spelt as stored files have them.
const TableSchema kTerminalTables[] = {
    {"casp_exchange",
     "CREATE TABLE IF NOT EXISTS casp_exchange("
     "requestId char(64), exchangeId char(64), initiatingPartyId char(64), status char(8), "
     "channel char(16), channelSource char(32), direction char(8), parentRequestId char(64), "
     "relayTarget char(64), serviceType char(64), packageName char(64), serviceId char(64), "
     "isAborted char(8), initiatingCreateTime char(32), receiveTime char(32), finishTime char(32), "
     "serviceContent char(8), reqExchangeMsgId char(16), respExchangeMsgId char(16))"},
    {"casp_exchange_msg",
     "CREATE TABLE IF NOT EXISTS casp_exchange_msg("
     "id integer primary key autoincrement, requestId char(64), type char(16), message char(8192))"},
    {"discovered_terminal",
     "CREATE TABLE IF NOT EXISTS discovered_terminal("
     "sn char(64), model char(8), alias char(64), status char(8), isCommunicationDevice char(8), "
     "isPeripheral char(8), firstDiscoverTime char(32), lastDiscoverTime char(32))"},
    {"T_DEVICE_AUTH_NIFO",
     "CREATE TABLE IF NOT EXISTS T_DEVICE_AUTH_NIFO("
     "sn char(64), status char(8), authType char(8), supportAuthTypes char(8), authTime char(32))"},
    {"T_DEVICE_CERT_KEY_INFO",
     "CREATE TABLE IF NOT EXISTS T_DEVICE_CERT_KEY_INFO("
     "sn char(64), eccPrivate char(4096), eccPublickey char(2048), random1 char(64), "
     "random2 char(64), dataKey char(128), hmacKey char(128))"},
    {"terminal_channel",
     "CREATE TABLE IF NOT EXISTS terminal_channel("
     "tcId integer primary key autoincrement, sn char(64), address char(32), parameter char(8), "
     "channel char(8), status char(8), failCount char(8), firstDiscoverTime char(32), "
     "lastDiscoverTime char(32))"},
    {"terminal_service",
     "CREATE TABLE IF NOT EXISTS terminal_service("
     "tsId integer primary key autoincrement, sn char(64), serviceType char(64), "
     "serviceTypeName char(64), packageName char(64), serviceId char(64), serviceName char(64), "
     "isEnabled char(8), category char(8), createTime char(32), updateTime char(32))"},
    // The address a terminal was paired at. It outlives the channel row, which goes when the
    // terminal falls quiet, so a claim from elsewhere never moves a paired terminal.
    {"paired_terminal_address",
     "CREATE TABLE IF NOT EXISTS paired_terminal_address(sn char(64) primary key, address char(32), "
     "pairedTime char(32))"},
};

const char* const kTerminalIndexes[] = {
    "CREATE INDEX IF NOT EXISTS casp_exchange_by_exchangeId ON casp_exchange(exchangeId)",
    "CREATE INDEX IF NOT EXISTS casp_exchange_msg_by_requestId ON casp_exchange_msg(requestId, type)",
    // The documents no exchange awaits (type "0"), in the order they came: the expiry's trim finds
    // the oldest of them here, at a cost of what it deletes rather than of the whole message table.
    "CREATE INDEX IF NOT EXISTS casp_exchange_msg_unawaited ON casp_exchange_msg(id) WHERE type = '0'",
    "CREATE INDEX IF NOT EXISTS discovered_terminal_by_sn ON discovered_terminal(sn)",
    "CREATE INDEX IF NOT EXISTS T_DEVICE_AUTH_NIFO_by_sn ON T_DEVICE_AUTH_NIFO(sn)",
    "CREATE INDEX IF NOT EXISTS T_DEVICE_CERT_KEY_INFO_by_sn ON T_DEVICE_CERT_KEY_INFO(sn)",
    "CREATE INDEX IF NOT EXISTS terminal_channel_by_sn ON terminal_channel(sn)",
    "CREATE INDEX IF NOT EXISTS terminal_service_by_sn ON terminal_service(sn, serviceType)",
};

const TableSchema kSettingTables[] = {
    {"remember_service",
     "CREATE TABLE IF NOT EXISTS remember_service("
     "rsId integer primary key autoincrement, sn char(64), serviceType char(64), "
     "packageName char(64), serviceId char(64), screenId char(8), rememberStrategy char(8), "
     "createTime char(32))"},
    {"setting", "CREATE TABLE IF NOT EXISTS setting(key char(64), value char(128))"},
    {"device_access",
     "CREATE TABLE IF NOT EXISTS device_access("
     "id integer primary key autoincrement, alias char(64), model char(8), sn char(64), "
     "address char(32), time char(32))"},
    {"local_setting",
     "CREATE TABLE IF NOT EXISTS local_setting("
     "mySn char(64), commType char(8), serialport char(16), address char(32), needAuth char(8), "
     "rememberType char(8), viewMode char(8), rememberMode char(8), preferedTerminal char(64), "
     "sn char(64), model char(64), authType char(32), authStatus char(8), isClose char(8), "
     "serviceSn char(64), serviceType char(64), serviceTypeName char(64), packageName char(64), "
     "serviceId char(64), serviceName char(64), transactionId char(32))"},
};

const char* const kSettingIndexes[] = {
    "CREATE INDEX IF NOT EXISTS setting_by_key ON setting(key)",
    "CREATE INDEX IF NOT EXISTS device_access_by_sn ON device_access(sn)",
    "CREATE INDEX IF NOT EXISTS local_setting_by_mySn ON local_setting(mySn)",
    "CREATE INDEX IF NOT EXISTS remember_service_by_serviceType ON remember_service(serviceType)",
};

}  // namespace

const FileSchema kTerminalDbSchema = {kTerminalTables, std::size(kTerminalTables), kTerminalIndexes,
                                      std::size(kTerminalIndexes)};
const FileSchema kSettingDbSchema = {kSettingTables, std::size(kSettingTables), kSettingIndexes,
                                     std::size(kSettingIndexes)};

}  // namespace tb::store
