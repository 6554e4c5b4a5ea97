// Reading realistic replies (3 to 8 KB) of every kind into their records, against a bare libxml2
// parse and free of the same bytes. Prints, per kind, the time of a read over the bare parse; the
// target is at most 3.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "exchange/casp_reader.h"

namespace {

std::string LoadReply(const char* name) {
  std::ifstream in(std::string(TB_READER_REPLIES_DIR) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Kind {
  const char* name;
  const char* file;
  void (*read)(const std::string&);
};

template <typename Record>
void ReadInto(const std::string& text) {
  static Record record;
  benchmark::DoNotOptimize(ReadCaspReply(text, record));
  benchmark::ClobberMemory();
}

const Kind kKinds[] = {
    {"service", "service_payment.xml", ReadInto<ST_SvcRspn>},
    {"reconciliation", "reconciliation.xml", ReadInto<ST_RcncltnRspn>},
    {"device", "device_display.xml", ReadInto<ST_DvcRspn>},
    {"message_status", "message_status.xml", ReadInto<ST_MsgStsRspn>},
    {"event", "event.xml", ReadInto<ST_EvtNtfctn>},
};

void BareParse(benchmark::State& state, std::string text) {
  for (auto _ : state) {
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, XML_PARSE_NONET);
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void ReaderParse(benchmark::State& state, std::string text, void (*read)(const std::string&)) {
  for (auto _ : state) read(text);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Keeps the time per iteration of every run, to print the ratios once all have run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // A single run, or the mean of repetitions when they are asked for.
    for (const Run& run : runs)
      if ((run.run_type == Run::RT_Iteration && run.iterations > 0) ||
          (run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean"))
        nanosPerDocument[run.run_name.str()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> nanosPerDocument;
};

}  // namespace

int main(int argc, char** argv) {
  xmlInitParser();
  for (const Kind& kind : kKinds) {
    std::string text = LoadReply(kind.file);
    if (text.empty()) {
      std::fprintf(stderr, "cannot read %s/%s\n", TB_READER_REPLIES_DIR, kind.file);
      return 1;
    }
    benchmark::RegisterBenchmark((std::string("bare/") + kind.name).c_str(), BareParse, text);
    benchmark::RegisterBenchmark((std::string("reader/") + kind.name).c_str(), ReaderParse, text, kind.read);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  double worst = 0;
  std::printf("\nreply read / bare libxml2 parse+free (target <= 3.00)\n");
  for (const Kind& kind : kKinds) {
    double bare = reporter.nanosPerDocument[std::string("bare/") + kind.name];
    double reader = reporter.nanosPerDocument[std::string("reader/") + kind.name];
    if (bare <= 0 || reader <= 0) continue;
    double ratio = reader / bare;
    worst = ratio > worst ? ratio : worst;
    std::printf("  %-15s %6.2f  (%.1f us vs %.1f us)\n", kind.name, ratio, reader / 1000, bare / 1000);
  }
  std::printf("worst ratio: %.2f\n", worst);
  benchmark::Shutdown();
  return 0;
}
