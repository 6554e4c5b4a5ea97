#include "ui/pages/terminal_pages.h"

#include "ui/pages/pairing_code_dialog.h"
#include "ui/pages/terminal_detail_page.h"
#include "ui/window_pages.h"

void InstallTerminalPages() {
  SetTerminalDetailPageRunner(&RunTerminalDetailPageOn);
  SetPairingCodeDialogRunner(&RunPairingCodeDialogPage);
}
