// What a payment's callbacks reported, for tests that start payments.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "tallybrook/tallybrook.h"

namespace apitest {

struct Reports {
  int errors = 0;
  int results = 0;
  int code = 0;
  std::string text;
  ST_Payment_Result result{};
};

// Callbacks that record into one process-wide Reports.
extern const ST_Payment_Callback_Func kRecordingCallbacks;

void ResetReports();
Reports TakeReports();
// Waits until every request worker has ended, then up to a second for at least one report.
bool WaitForReport();

// A fresh payment over a clean exchange state (no reports, no current terminal, no remembered
// routes); the workers it started have ended before it is destroyed.
class PaymentTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  CPayment* payment_ = nullptr;
};

}  // namespace apitest
