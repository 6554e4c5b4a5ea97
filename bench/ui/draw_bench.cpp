// One radar frame's drawing work (background, ten terminal pictures loaded and decoded from the
// resources, ten labels measured and drawn) through the drawing helpers, against the same work
// written directly on Cairo and Pango. The two run interleaved in one run; prints median, p99 and
// max of each and the ratio of the medians; the target is at most 1.2.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/interleaved_run.h"

#include "resources/resources.h"
#include "ui/draw_helpers.h"

namespace {

constexpr int kSide = 1000;
constexpr int kIcons = 10;
const char* const kLabel = "Vardo G Plus";

// The measured side. It asks the helpers for the same page, pictures and labels that
// FrameOnBareCairo draws by hand, so a change to one frame's content must be made in the other
// too.
bool FrameThroughHelpers() {
  static tb::ui::Surface page;
  CreateMemoryBitmap(page, kSide, kSide);
  tb::ui::Canvas canvas(page);
  canvas.fillRect(tb::ui::Rect{0, 0, kSide, kSide}, tb::ui::kPageBackground);
  for (int i = 0; i < kIcons; ++i) {
    DrawPng(canvas, 139 + (i % 2), 80 * i, 100, 75, 75);
    DrawTextString(canvas, kLabel, 12, 1, tb::ui::kColourBlack, 80 * i, 175, 0, 0);
  }
  // Keeps the compiler from dropping drawing whose result nobody reads.
  benchmark::DoNotOptimize(page.cairo());
  return true;
}

// A read position over PNG bytes held elsewhere; the bytes must outlive the decoding. offset never
// passes size.
struct Reader {
  const unsigned char* data;
  size_t size, offset;
};

cairo_status_t Read(void* closure, unsigned char* out, unsigned int length) {
  auto* r = static_cast<Reader*>(closure);
  // Compared by subtraction, which cannot wrap because offset stays at or below size.
  const bool enough = r->size - r->offset >= length;
  // Advances the offset and copies from where it stood: at offset 8 with length 4 it becomes 12,
  // and the copy starts at 8. A read past the end copies nothing and reports an error.
  if (enough) memcpy(out, r->data + (r->offset += length) - length, length);
  return enough ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_READ_ERROR;
}

bool FrameOnBareCairo() {
  // Looked up on the first call only, so later frames do not pay for it.
  static const std::string family = tb::ui::GetSansSerifFamily().family;
  {
    cairo_surface_t* page = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kSide, kSide);
    cairo_t* cr = cairo_create(page);
    // Cairo takes colour parts from 0 to 1, hence the division of the 8-bit values by 255.
    cairo_set_source_rgb(cr, 243 / 255.0, 246 / 255.0, 249 / 255.0);
    cairo_paint(cr);
    for (int i = 0; i < kIcons; ++i) {
      // The identifiers alternate between 139 and 140, so each picture is decoded five times per
      // frame.
      auto bytes = tb::resources::FindResource(tb::resources::ResourceType::Png, 139 + (i % 2));
      Reader reader{bytes.data(), bytes.size(), 0};
      cairo_surface_t* picture = cairo_image_surface_create_from_png_stream(Read, &reader);
      // The restore below undoes the translation. Without it the offsets would add up, and the
      // third picture would land at x = 80 + 160 = 240 instead of 160.
      cairo_save(cr);
      cairo_translate(cr, 80 * i, 100);
      cairo_set_source_surface(cr, picture, 0, 0);
      cairo_paint(cr);
      cairo_restore(cr);
      cairo_surface_destroy(picture);

      for (int pass = 0; pass < 2; ++pass) {  // measured, then drawn in its box
        // Built anew in both passes, so measuring and drawing each pay for a layout and a font
        // description of their own.
        PangoLayout* layout = pango_cairo_create_layout(cr);
        PangoFontDescription* font = pango_font_description_new();
        pango_font_description_set_family(font, family.c_str());
        // Pango counts in units of 1/1024, so 12 becomes 12288; an absolute size is not scaled by
        // the font resolution.
        pango_font_description_set_absolute_size(font, 12 * PANGO_SCALE);
        pango_layout_set_font_description(layout, font);
        // The layout has taken its own copy of the description.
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
  return true;
}

// Google Benchmark times each side on its own here; the ratio comes from the interleaved run in
// main.
void BM_FrameThroughHelpers(benchmark::State& state) {
  for (auto _ : state) FrameThroughHelpers();
}
BENCHMARK(BM_FrameThroughHelpers)->Unit(benchmark::kMicrosecond);
void BM_FrameOnBareCairo(benchmark::State& state) {
  for (auto _ : state) FrameOnBareCairo();
}
BENCHMARK(BM_FrameOnBareCairo)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // Only name and run are set, so a case's time ends when its function returns and no clean-up
  // follows.
  std::vector<benchsupport::TimedCase> cases = {{"frame through the drawing helpers", FrameThroughHelpers},
                                                {"frame on bare Cairo and Pango", FrameOnBareCairo}};
  // The default 10 warm-up rounds come first. With two cases the order flips every round, so each
  // side goes first in 150 of the 300 timed rounds.
  benchsupport::RunInterleaved(cases, 300);
  std::printf("\n300 interleaved rounds\n");
  for (const auto& timed : cases) benchsupport::PrintSpread(timed);
  // The helpers are the measured case and bare Cairo the floor. The ratio is only printed: the
  // exit code stays 0 even above the target.
  benchsupport::PrintMedianRatio("frame through the drawing helpers / on bare Cairo and Pango", cases[0], cases[1],
                                 1.2);
  return 0;
}
