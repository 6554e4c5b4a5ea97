// One radar frame's drawing work (background, ten terminal pictures loaded and decoded from the
// resources, ten labels measured and drawn) through the drawing helpers, against the same work
// written directly on Cairo and Pango. Prints the ratio of the two; the target is at most 1.2.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "resources/resources.h"
#include "ui/draw_helpers.h"

namespace {

constexpr int kSide = 1000;
constexpr int kIcons = 10;
const char* const kLabel = "Vardo G Plus";

void BM_FrameThroughHelpers(benchmark::State& state) {
  tb::ui::Surface page;
  for (auto _ : state) {
    CreateMemoryBitmap(page, kSide, kSide);
    tb::ui::Canvas canvas(page);
    canvas.fillRect(tb::ui::Rect{0, 0, kSide, kSide}, tb::ui::kPageBackground);
    for (int i = 0; i < kIcons; ++i) {
      DrawPng(canvas, 139 + (i % 2), 80 * i, 100, 75, 75);
      DrawTextString(canvas, kLabel, 12, 1, tb::ui::kColourBlack, 80 * i, 175, 0, 0);
    }
    benchmark::DoNotOptimize(page.cairo());
  }
}
BENCHMARK(BM_FrameThroughHelpers)->MinTime(1.0)->Repetitions(3)->ReportAggregatesOnly(true);

struct Reader {
  const unsigned char* data;
  size_t size, offset;
};

cairo_status_t Read(void* closure, unsigned char* out, unsigned int length) {
  auto* r = static_cast<Reader*>(closure);
  const bool enough = r->size - r->offset >= length;
  if (enough) memcpy(out, r->data + (r->offset += length) - length, length);
  return enough ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_READ_ERROR;
}

void BM_FrameOnBareCairo(benchmark::State& state) {
  const std::string family = tb::ui::GetSansSerifFamily().family;
  for (auto _ : state) {
    cairo_surface_t* page = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kSide, kSide);
    cairo_t* cr = cairo_create(page);
    cairo_set_source_rgb(cr, 243 / 255.0, 246 / 255.0, 249 / 255.0);
    cairo_paint(cr);
    for (int i = 0; i < kIcons; ++i) {
      auto bytes = tb::resources::FindResource(tb::resources::ResourceType::Png, 139 + (i % 2));
      Reader reader{bytes.data(), bytes.size(), 0};
      cairo_surface_t* picture = cairo_image_surface_create_from_png_stream(Read, &reader);
      cairo_save(cr);
      cairo_translate(cr, 80 * i, 100);
      cairo_set_source_surface(cr, picture, 0, 0);
      cairo_paint(cr);
      cairo_restore(cr);
      cairo_surface_destroy(picture);

      for (int pass = 0; pass < 2; ++pass) {  // measured, then drawn in its box
        PangoLayout* layout = pango_cairo_create_layout(cr);
        PangoFontDescription* font = pango_font_description_new();
        pango_font_description_set_family(font, family.c_str());
        pango_font_description_set_absolute_size(font, 12 * PANGO_SCALE);
        pango_layout_set_font_description(layout, font);
        pango_font_description_free(font);
        pango_layout_set_text(layout, kLabel, -1);
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        if (pass == 1) {
          cairo_set_source_rgb(cr, 0, 0, 0);
          cairo_move_to(cr, 80 * i, 175);
          pango_cairo_show_layout(cr, layout);
        }
        g_object_unref(layout);
      }
    }
    cairo_destroy(cr);
    benchmark::DoNotOptimize(page);
    cairo_surface_destroy(page);
  }
}
BENCHMARK(BM_FrameOnBareCairo)->MinTime(1.0)->Repetitions(3)->ReportAggregatesOnly(true);

// Remembers each benchmark's median real time.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> medians;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.aggregate_name == "median") medians[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double bare = reporter.medians["BM_FrameOnBareCairo"];
  const double ratio = bare > 0 ? reporter.medians["BM_FrameThroughHelpers"] / bare : -1;
  std::printf("frame through the drawing helpers / on bare Cairo and Pango: ratio %.3f (target <= 1.2)\n", ratio);
  return 0;
}
