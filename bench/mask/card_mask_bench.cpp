// The card mask of what a terminal sends on the shapes that cost it most (unclosed comments, CDATA
// sections and instructions full of "<", runs of "<", of "&#", of nested card elements, of digit
// groups, a type declaration that never closes), each against a plain document of the same size
// that the mask reads through as well (elements, text, amounts and one clear card number per
// element), at 16 KB and at 1 MiB. The cases of one size run interleaved in one run; prints
// median, p99 and max of each and its ratio of medians to the plain document's (target: at most
// 3), and the worst.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/interleaved_run.h"
#include "exchange/received_card_mask.h"

namespace {

struct Shape {
  const char* name;
  const char* unit;    // repeated to the size
  const char* prefix;  // once in front, may be empty
};

// What each costs where: a search to the text's end for each "<" (the loose tags of comments,
// sections and instructions), for each "&#", for each card element's closing tag, and the windows
// of a long row of digit groups.
const Shape kShapes[] = {
    {"unclosed comment of CDATA openers", "<!--<![CDATA[4", ""},
    {"unclosed comment of card tags", "<PAN x<Trck2 ", "<!--"},
    {"unclosed CDATA of closing tags", "</MskdPAN </PAN <MskdPAN>4", "<![CDATA["},
    {"unclosed instruction of tags", "<AddtlInf>1 <", "<?p "},
    {"run of <", "<", ""},
    {"run of <a", "<a", ""},
    {"run of &#", "&#", "<A>"},
    {"run of &#4", "&#4", "<A>"},
    {"nested open card elements", "<PAN>", ""},
    {"card values of unclosed start tags", "<MskdPAN>4 <Cvv2 ", ""},
    {"row of one-digit groups", "4 ", "<A>"},
    {"unclosed type declaration", "<!ENTITY a \"4\">", "<!DOCTYPE D ["},
    {"comments splitting digits", "4<!--x-->", "<A>"},
};

// Elements of text, an amount and a card number each: the mask reads it whole.
constexpr char kPlainUnit[] =
    "<Rcpt><Ln>CARD 4761 7390 0101 0119 APPROVED</Ln><Amt>12.50</Amt><Tm>2026-12-18T05:00:00</Tm></Rcpt>\n";

std::string Repeated(const char* prefix, const char* unit, size_t size) {
  std::string text(prefix);
  while (text.size() < size) text += unit;
  text.resize(size);
  return text;
}

bool Mask(const std::string& text) {
  const std::string masked = MaskReceivedCardData(text);
  benchmark::DoNotOptimize(masked.data());
  return masked.size() == text.size();
}

void BM_Mask(benchmark::State& state, std::string text) {
  for (auto _ : state) benchmark::DoNotOptimize(Mask(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Runs every shape of one size against the plain document; the worst ratio.
double RunSize(size_t size, int rounds) {
  std::vector<std::string> texts{Repeated("<Document>", kPlainUnit, size)};
  for (const Shape& shape : kShapes) texts.push_back(Repeated(shape.prefix, shape.unit, size));
  std::vector<benchsupport::TimedCase> cases;
  cases.push_back({"plain document", [&texts] { return Mask(texts[0]); }});
  for (size_t i = 0; i < std::size(kShapes); ++i)
    cases.push_back({kShapes[i].name, [&texts, i] { return Mask(texts[i + 1]); }});
  benchsupport::RunInterleaved(cases, rounds, 2);
  std::printf("\n%zu bytes, %d interleaved rounds\n", size, rounds);
  for (const auto& timed : cases) benchsupport::PrintSpread(timed);
  const double plain = benchsupport::SpreadOf(cases[0].micros).median;
  double worst = 0;
  std::printf("shape / plain document of %zu bytes, ratio of medians (target <= 3.00)\n", size);
  for (size_t i = 1; i < cases.size(); ++i) {
    const double ratio = benchsupport::SpreadOf(cases[i].micros).median / plain;
    worst = std::max(worst, ratio);
    std::printf("  %-40s %6.2f\n", cases[i].name.c_str(), ratio);
  }
  std::printf("worst ratio at %zu bytes: %.2f\n", size, worst);
  return worst;
}

}  // namespace

int main(int argc, char** argv) {
  for (const Shape& shape : kShapes)
    benchmark::RegisterBenchmark((std::string("mask/16KB/") + shape.name).c_str(), BM_Mask,
                                 Repeated(shape.prefix, shape.unit, 16 * 1024));
  benchmark::RegisterBenchmark("mask/16KB/plain document", BM_Mask, Repeated("<Document>", kPlainUnit, 16 * 1024));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const double small = RunSize(16 * 1024, 200);
  const double large = RunSize(1024 * 1024, 15);
  std::printf("\nworst ratio: %.2f\n", std::max(small, large));
  benchmark::Shutdown();
  return 0;
}
