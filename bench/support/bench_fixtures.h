// Documents the benchmarks send and answer with, the same the integration tests use.
#pragma once

#include <string>

namespace benchsupport {

// The payment reply of the integration tests, with its "{{XchgId}}" slot.
std::string PaymentReplyBody();
// A folder of its own for a benchmark's files beside the benchmark program (on the disk the build
// lives on, so synced commits cost what they cost there); empty when it cannot be made.
std::string MakeBenchFolder(const char* name);
void RemoveBenchFolder(const std::string& folder);

}  // namespace benchsupport
