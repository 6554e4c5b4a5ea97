// Stand-ins for exchange-pipeline pieces that are not in the tree yet, under the names the
// request frame calls. Each goes when the real piece lands.
#pragma once

#include <cstddef>

#include "exchange/casp_header.h"
#include "tallybrook/tallybrook_channel.h"
#include "tallybrook/tallybrook_results.h"

constexpr size_t kCaspMessageBufferSize = 133120;

struct ST_PmtReqStandin {
  ST_CaspHeader Hdr;
  char CnttTp[16];
  struct {
    char CshrId[33];
  } Cntxt;
  struct {
    char PAN[32];
    char Trck1[80];
    char Trck2[48];
    char Trck3[108];
    char XpryDt[32];
    char Cvv2[32];
  } Envt;
  struct PmtTxType {
    char SaleRefId[33];
    struct {
      char AcctTp[16];
      char Ccy[16];
      char TtlAmt[16];
      struct {
        char CshBck[16];
        char Grtty[16];
        int ValAddedTaxCount;
        int FeesCount;
      } DtldAmt;
      int SaleItmCount;
    } TxDtls;
    struct {
      char TxDtTm[32];
      char TxRef[33];
    } TxId;
    char TxTp[16];
  };
  PmtTxType PmtTx;
  char SvcCntt[16];
};
using ST_PmtReq = ST_PmtReqStandin;

struct ST_SvcRspnStandin {
  char RcptPtyId[64];
  char XchgId[64];
  char Rspn[16];
  char RspnRsn[64];
  char RjctRsn[64];
  char AddtlInf[128];
};
using ST_SvcRspn = ST_SvcRspnStandin;
extern ST_SvcRspn g_svcRspn;

bool PrepareExchangeTarget(int serviceType, const char* lanIp, const char* lanPort, const char* usbUart,
                           const char* bluetooth, const char* terminalSn, const char* serviceId,
                           char* exchangeId, char* targetSn);
bool GetIsoDateTime(char* out);
bool CreateExchangeId(char* out);
bool PackPayment(const ST_PmtReq& request, char* xml, size_t capacity);
void MaskCardData(char* text);
void SaveSentExchange(const ST_CaspHeader& header, const char* serviceCode, const char* xml);
void SaveReceivedExchange(const char* reply);
bool LoadTerminalChannel();
int SendAndRecvMessage(ST_CommChannel* channel, const char* marker, const char* data, int length, char* reply,
                       int* replyLength, bool closeAfter, int timeoutMs);
int SendSerialMessage(ST_CommChannel* channel, const char* marker, const char* data, int length);
void ParseCaspResponse(const char* text, int kind);
void ForgetDiscoveredTerminal(const char* sn);
void StorePaymentCallbacks(const ST_Payment_Callback_Func& callbacks);
ST_Payment_Callback_Func LoadPaymentCallbacks();
void SetLastExchangeIdStandin(const char*);

struct ST_SettingOption {
  char rememberAddressIp[32];
  char rememberNetAddressPort[32];
  char rememberUartAddressPort[16];
  char rememberUsbAddressPort[16];
  char rememberAddressBluetooth[32];
};
extern ST_SettingOption g_settingOption;
