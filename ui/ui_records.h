// Records of the selection window that live for the whole process.
#pragma once

struct ST_CategoryServiceRow {
  int left, top, right, bottom;  // the row in list coordinates
  char serviceType[64];
  char targetSn[64];
  char targetName[32];
  int available;
};
