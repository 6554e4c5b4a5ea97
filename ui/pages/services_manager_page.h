// The services manager page (CServicesManagerDlg), opened from the settings menu: the remember
// mode, the preferred terminal, the five service categories and the clearing of remembered
// options. Runs modally on the calling (window) thread; IDOK, IDCANCEL, or -1 when it cannot open.
#pragma once

int RunServicesManagerPage();
