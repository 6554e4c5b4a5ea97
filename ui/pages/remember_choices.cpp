/*
 * Each choice here has two halves: the shared globals change inside a WithSelectedTerminal call,
 * and the matching rule is written or deleted through CSettingDB after that call has returned.
 * What the second half needs from the globals is therefore carried out as a copy, the lambda's
 * return value. A failing rule statement is only logged, so the change in memory stands whatever
 * the database answers.
 */
#include "ui/pages/remember_choices.h"

#include "exchange/current_terminal.h"
#include "platform/text.h"
#include "runtime/log.h"
#include "store/setting_db.h"
#include "ui/pages/service_page_parts.h"

namespace tb::ui::remember {

namespace {

// The results of rule writes are not the page's business: a failing statement is logged by the
// store and the page goes on; a refusal is said here as well.
void Logged(const char* what, int rc) {
  if (rc != 0) LogPrintf("%s failed (%d)\n", what, rc);
}

// sn may be empty, since designated mode can be chosen before a terminal is. The package name and
// service id stay empty because the rule names a terminal, not one of its services.
void WriteDesignatedRule(const std::string& sn) {
  Logged("InsertRememberService(designated)",
         CSettingDB::GetInstance()->InsertRememberService(sn.c_str(), kDesignatedServiceType, "", "", "",
                                                          kRememberDesignated,
                                                          service_pages::NowMillisText().c_str()));
}

}  // namespace

RememberView CurrentRememberView() {
  return WithSelectedTerminal([](ST_TerminalInfo&) {
    RememberView view;
    // Both fields are read in one call, so they belong to the same moment; designatedView() relies
    // on the pair.
    view.designatedMode = g_rememberMode;
    view.preferred.assign(tb::FieldView(g_preferredTerminal));
    return view;
  });
}

void ChooseFlexibleSelection() {
  WithSelectedTerminal([](ST_TerminalInfo&) {
    g_rememberMode = false;
    // The reset has to come before the type is copied in, or it would wipe it. g_preferredTerminal
    // is left alone, so a later return to designated mode finds the earlier terminal again.
    g_rememberInfo = ST_RememberInfo{};
    tb::CopyText(g_rememberInfo.rememberType, kRememberForDestination);
  });
  // The designated rule goes whichever way it was spelt: one left behind would keep sending every
  // request to the designated terminal after the user chose to select freely.
  CSettingDB* settings = CSettingDB::GetInstance();
  for (const char* spelling : {kDesignatedServiceType, kEarlierDesignatedServiceType}) {
    Logged("DeleteRememberServiceUnique(designated)", settings->DeleteRememberServiceUnique("", spelling, "", ""));
  }
}

void ChooseDesignatedMode() {
  const std::string preferred = WithSelectedTerminal([](ST_TerminalInfo&) {
    g_rememberMode = true;
    tb::CopyText(g_rememberInfo.rememberType, kRememberDesignated);
    // With no preferred terminal, g_rememberInfo.sn keeps what it held.
    if (g_preferredTerminal[0] != '\0') tb::CopyText(g_rememberInfo.sn, g_preferredTerminal);
    return std::string(tb::FieldView(g_preferredTerminal));
  });
  WriteDesignatedRule(preferred);
}

void ChoosePreferredTerminal(const std::string& sn) {
  const std::string preferred = WithSelectedTerminal([&sn](ST_TerminalInfo&) {
    tb::CopyText(g_preferredTerminal, sn);
    tb::CopyText(g_rememberInfo.rememberType, kRememberDesignated);
    // Copied from the global, not from sn, so that the remembered terminal and the rule both carry
    // the text as g_preferredTerminal holds it.
    tb::CopyText(g_rememberInfo.sn, g_preferredTerminal);
    return std::string(tb::FieldView(g_preferredTerminal));
  });
  WriteDesignatedRule(preferred);
}

void ClearRememberedOptions() {
  const RememberView view = CurrentRememberView();
  CSettingDB* settings = CSettingDB::GetInstance();
  if (!view.designatedMode) {
    Logged("ClearRememberService", settings->ClearRememberService());
    return;
  }
  // Without a terminal there is no serial number to delete by, and the rules stay.
  if (view.preferred.empty()) return;
  Logged("DeleteRememberServiceBySN", settings->DeleteRememberServiceBySN(view.preferred.c_str()));
  // Runs even when the delete failed. The mode stays designated, now without a terminal.
  WithSelectedTerminal([](ST_TerminalInfo&) { g_preferredTerminal[0] = '\0'; });
}

void RememberServiceOption(const std::string& sn, const std::string& serviceType, const std::string& packageName,
                           const std::string& serviceId) {
  // The strategy follows the last mode choice: "1" after ChooseFlexibleSelection, "3" after
  // ChooseDesignatedMode.
  const std::string strategy =
      WithSelectedTerminal([](ST_TerminalInfo&) { return std::string(tb::FieldView(g_rememberInfo.rememberType)); });
  Logged("InsertRememberService",
         CSettingDB::GetInstance()->InsertRememberService(sn.c_str(), serviceType.c_str(), packageName.c_str(),
                                                          serviceId.c_str(), "", strategy.c_str(),
                                                          service_pages::NowMillisText().c_str()));
}

void ForgetServiceOption(const std::string& sn, const std::string& serviceType, const std::string& packageName,
                         const std::string& serviceId) {
  Logged("DeleteRememberServiceUnique",
         CSettingDB::GetInstance()->DeleteRememberServiceUnique(sn.c_str(), serviceType.c_str(), packageName.c_str(),
                                                                serviceId.c_str()));
}

void DropPairingOnSerialLine() {
  WithSelectedTerminal([](ST_TerminalInfo& current) {
    // The flag is only ever lowered here; on other kinds of line it stays as it was.
    if (current.commType == COMM_TYPE_SERIAL) g_needAuth = false;
  });
}

}  // namespace tb::ui::remember
