// A plain C host loads the library with dlopen and calls SendAndRecvMessage on both channels.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "sim_terminal.h"

namespace {

std::string RunCommand(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  *status = pclose(pipe);
  return out;
}

std::string Client() { return std::string(TB_DLOPEN_CLIENT) + " " + TB_LIBRARY_PATH; }

}  // namespace

TEST(PlainCHost, SendAndRecvMessageThroughDlopenOnBothChannels) {
  linktest::SimTerminal lan("http", R"({"replies": [{"body": "<LanReply/>"}]})", "127.0.0.10");
  ASSERT_TRUE(lan.ready());
  int status = -1;
  std::string out = RunCommand(Client() + " lan 127.0.0.10 " + std::to_string(lan.port()) + " '<Req/>'", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "result=0 length=11 reply=<LanReply/>\n");

  linktest::SimTerminal serial("serial", R"({"replies": [{"reply": "<SerialReply/>"}]})");
  ASSERT_TRUE(serial.ready());
  out = RunCommand(Client() + " serial " + serial.ptyName() + " '<Req/>'", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "result=0 length=14 reply=<SerialReply/>\n");
  ASSERT_TRUE(serial.waitForRecords(1, 2000));
  EXPECT_EQ(linktest::JsonString(serial.records()[0], "payload"), "<Req/>");
}
