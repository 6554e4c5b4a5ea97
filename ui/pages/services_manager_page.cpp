#include "ui/pages/services_manager_page.h"

#include "runtime/log.h"

// Placeholder until the page lands.
int RunServicesManagerPage() {
  LogPrintf("The services manager page is not part of this build\n");
  return -1;
}
