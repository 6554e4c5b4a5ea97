#include "demo_page.h"

#include <cstdio>

#include "resources/resources.h"
#include "ui/draw_helpers.h"

namespace tbtest {

using namespace tb::ui;

void DrawDemoPage(Canvas& canvas) {
  canvas.fillRect(Rect{0, 0, kDemoWidth, kDemoHeight}, kPageBackground);
  DrawTextString(canvas, "Every picture at its own size", 15, 0, kColourBlack, 10, 8, 0, 0);

  // The pictures in id order, wrapped in rows; the big panels shrunk to fit.
  int x = 10, y = 32, rowHeight = 0;
  for (const auto& r : tb::resources::AllResources()) {
    if (r.type != tb::resources::ResourceType::Png) continue;
    std::unique_ptr<Image> image;
    if (!LoadPngResource(r.id, image)) continue;
    int w = image->width(), h = image->height();
    if (w > 200) {
      h = h * 200 / w;
      w = 200;
    }
    if (x + w > kDemoWidth - 10) {
      x = 10;
      y += rowHeight + 18;
      rowHeight = 0;
    }
    DrawPng(canvas, r.id, x, y, w, h);
    char label[16];
    snprintf(label, sizeof label, "%d", r.id);
    DrawTextString(canvas, label, 10, 1, kColourGrey, x - 10, y + h + 1, w + 20, 14);
    x += w + 12;
    rowHeight = std::max(rowHeight, h);
  }

  // Text alignments: near, centre and far in boxes, a bold title, a wrapped text.
  const int top = y + rowHeight + 30;
  const char* names[] = {"near", "centre", "far"};
  for (int align = 0; align < 3; ++align) {
    const RectF box{10.0 + align * 290, double(top), 270, 30};
    canvas.fillRect(box, 0xFFFFFFFF);
    canvas.strokeRect(box, kColourSeparator, 1);
    DrawTextString(canvas, names[align], 15, align, align == 1 ? kColourBlue : kColourBlack, box.x, box.y, box.width,
                   box.height);
  }
  Font bold;
  if (MakePageFont(15, true, bold)) {
    canvas.drawText("Payment Service", bold, RectF{10, double(top + 45), 0, 20}, TextAlign::Near, kColourBlack);
  }
  DrawTextString(canvas, "The selected serviceId is unavailable.\nShowing all supported devices.", 15, 1, kColourGrey,
                 300, top + 40, 560, 0);
  canvas.drawLine(10, top + 90, kDemoWidth - 10, top + 90, kColourSeparator, kSeparatorWidth);
  for (int ring = 0; ring < 3; ++ring) {
    const double r = 30 - ring * 10;
    canvas.fillEllipse(RectF{80 - r, top + 130 - r, 2 * r, 2 * r}, ((120u + 60u * ring) << 24) | (kColourRadarBlue & 0xFFFFFF));
  }
}

intptr_t DemoWindow::onMessage(const Message& m) {
  if (m.id == WM_LBUTTONUP) {
    ++clicks;
    lastClick = ParamPoint(m.lParam);
    return 0;
  }
  return defaultHandling(m);
}

}  // namespace tbtest
