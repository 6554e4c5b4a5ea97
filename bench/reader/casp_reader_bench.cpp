// Reading realistic replies (3 to 8 KB) of every kind into their records, against a bare libxml2
// parse and free of the same bytes with the reader's own parse options and a parser context kept
// between documents, as the reader keeps one per thread. Every kind's two cases run interleaved
// in one run, each case a batch of documents; prints median, p99 and max per document and, per
// kind, the ratio of the medians; the target is at most 3.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/support/interleaved_run.h"
#include "exchange/casp_reader.h"
#include "exchange/casp_reader_options.h"

namespace {

constexpr int kBatch = 50;
constexpr int kRounds = 400;

std::string LoadReply(const char* name) {
  std::ifstream in(std::string(TB_READER_REPLIES_DIR) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Kind {
  const char* name;
  const char* file;
  bool (*read)(const std::string&);
};

template <typename Record>
bool ReadInto(const std::string& text) {
  static Record record;
  const bool read = ReadCaspReply(text, record) == CaspReplyStatus::kReply;
  benchmark::ClobberMemory();
  return read;
}

const Kind kKinds[] = {
    {"service", "service_payment.xml", ReadInto<ST_SvcRspn>},
    {"reconciliation", "reconciliation.xml", ReadInto<ST_RcncltnRspn>},
    {"device", "device_display.xml", ReadInto<ST_DvcRspn>},
    {"message_status", "message_status.xml", ReadInto<ST_MsgStsRspn>},
    {"event", "event.xml", ReadInto<ST_EvtNtfctn>},
};

bool BareParse(const std::string& text) {
  static xmlParserCtxtPtr context = xmlNewParserCtxt();
  xmlDocPtr doc = xmlCtxtReadMemory(context, text.data(), static_cast<int>(text.size()), nullptr, kCaspReplyEncoding,
                                    kCaspReplyParseOptions);
  benchmark::DoNotOptimize(doc);
  const bool parsed = doc != nullptr;
  xmlFreeDoc(doc);
  return parsed;
}

bool Batch(bool (*parse)(const std::string&), const std::string& text) {
  bool ok = true;
  for (int i = 0; i < kBatch; ++i) ok = parse(text) && ok;
  return ok;
}

void BM_Parse(benchmark::State& state, bool (*parse)(const std::string&), std::string text) {
  for (auto _ : state) benchmark::DoNotOptimize(parse(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

}  // namespace

int main(int argc, char** argv) {
  xmlInitParser();
  std::vector<std::string> texts;
  for (const Kind& kind : kKinds) {
    texts.push_back(LoadReply(kind.file));
    if (texts.back().empty()) {
      std::fprintf(stderr, "cannot read %s/%s\n", TB_READER_REPLIES_DIR, kind.file);
      return 1;
    }
    benchmark::RegisterBenchmark((std::string("bare/") + kind.name).c_str(), BM_Parse, BareParse, texts.back());
    benchmark::RegisterBenchmark((std::string("reader/") + kind.name).c_str(), BM_Parse, kind.read, texts.back());
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();

  std::vector<benchsupport::TimedCase> cases;
  for (size_t k = 0; k < std::size(kKinds); ++k) {
    const std::string& text = texts[k];
    cases.push_back({std::string("reader/") + kKinds[k].name, [read = kKinds[k].read, &text] { return Batch(read, text); }});
    cases.push_back({std::string("bare/") + kKinds[k].name, [&text] { return Batch(BareParse, text); }});
  }
  benchsupport::RunInterleaved(cases, kRounds);
  // Per document, not per batch.
  for (auto& timed : cases)
    for (double& us : timed.micros) us /= kBatch;
  std::printf("\n%d interleaved rounds of %d documents per case; times per document\n", kRounds, kBatch);
  int failures = 0;
  for (const auto& timed : cases) {
    benchsupport::PrintSpread(timed);
    failures += timed.failures;
  }
  double worst = 0;
  std::printf("\nreply read / bare libxml2 parse+free, ratio of medians (target <= 3.00)\n");
  for (size_t k = 0; k < std::size(kKinds); ++k) {
    const double reader = benchsupport::SpreadOf(cases[2 * k].micros).median;
    const double bare = benchsupport::SpreadOf(cases[2 * k + 1].micros).median;
    if (bare <= 0) continue;
    worst = std::max(worst, reader / bare);
    std::printf("  %-15s %6.2f  (%zu bytes)\n", kKinds[k].name, reader / bare, texts[k].size());
  }
  std::printf("worst ratio: %.2f\n", worst);
  benchmark::Shutdown();
  return failures == 0 ? 0 : 1;
}
