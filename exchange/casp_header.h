// The header records that begin every casp request record and every response record. Fields are
// NUL-terminated text in fixed arrays; a field whose first byte is NUL is absent.
#pragma once

struct ST_InitgPty {
  char Id[33];
  char Tp[16];
};

struct ST_Adr {
  char AdrVal[32];
  char NtwkTp[16];
};

struct ST_DvcAdr {
  char AdrVal[32];
  char AccsDvcTp[16];
};

struct ST_RcptPty {
  char Id[33];
  ST_Adr RmotAccs;
  ST_DvcAdr RmotDvcAccs;
  char OrgServiceId[64];
  char OrgPkgName[64];
  char ServiceId[64];
  char PkgName[64];
  char ShrtNm[64];
  char Tp[16];
};

struct ST_CaspHeader {
  char CreDtTm[32];
  char endFlag[32];
  char XchgId[33];
  ST_InitgPty InitgPty;
  char MsgFctn[16];
  char PrtcolVrsn[16];
  ST_RcptPty RcptPty;
  char serviceType[32];
};

struct ST_RlayId {
  char Id[33];
};

struct ST_Tracblt {
  char PrtcolNm[16];
  char PrtcolVrsn[16];
  ST_RlayId RlayId;
  char TracDtTmIn[32];
  char TracDtTmOut[32];
};

struct ST_CaspDeviceHeader : ST_CaspHeader {
  ST_Tracblt Tracblt;
};
