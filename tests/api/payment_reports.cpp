/*
 * Records what payment callbacks report, so that tests can wait for it and read it from their own
 * thread. Both callbacks update one shared record under a lock and signal the change; readers get
 * a copy taken under the same lock. Counts add up until the next reset, so a second wait without
 * one succeeds on an old report.
 */
#include "payment_reports.h"

#include "api/request_registry.h"
#include "exchange/current_terminal.h"
#include "exchange/target_choice.h"
#include "store/setting_options.h"
#include "test_support.h"

namespace apitest {
namespace {

std::mutex g_lock;  // guards g_reports
std::condition_variable g_changed;
Reports g_reports;

void OnError(int code, const char* text) {
  std::lock_guard<std::mutex> guard(g_lock);
  ++g_reports.errors;
  g_reports.code = code;
  g_reports.text = text ? text : "(null)";
  g_changed.notify_all();
}

void OnResult(ST_Payment_Result result) {
  std::lock_guard<std::mutex> guard(g_lock);
  ++g_reports.results;
  g_reports.result = result;
  g_changed.notify_all();
}

}  // namespace

const ST_Payment_Callback_Func kRecordingCallbacks = {OnError, OnResult};

void ResetReports() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_reports = Reports{};
}

Reports TakeReports() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_reports;
}

bool WaitForReport() {
  tb::WaitForRequestWorkers(std::chrono::seconds(30));
  std::unique_lock<std::mutex> guard(g_lock);
  return g_changed.wait_for(guard, tbtest::PatientLimit(std::chrono::seconds(1)),
                            [] { return g_reports.errors + g_reports.results > 0; });
}

void PaymentTest::SetUp() {
  ResetReports();
  g_settingOption = ST_SettingOption{};
  WithSelectedTerminal([](ST_TerminalInfo& t) {
    ClearTerminalInfo(&t);
    t.commType = 0;
  });
  payment_ = CreatePayment();
}

void PaymentTest::TearDown() {
  // The workers must end first: one still running could call back or use the payment while the
  // window runner and the object are taken away.
  EXPECT_TRUE(tb::WaitForRequestWorkers(std::chrono::seconds(30)));
  SetSelectionWindowRunner(nullptr);
  DestroyPayment(payment_);
}

}  // namespace apitest
