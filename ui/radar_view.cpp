// The radar view: pulsing rings around the centre picture, and every shown terminal orbiting it
// with its name, serial number and service under its picture.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "platform/text.h"
#include "runtime/host_config.h"
#include "ui/draw_helpers.h"
#include "ui/selection_window.h"
#include "ui/terminal_radar.h"

// The phase of the pulsing rings; persists across frames and windows (window threads only).
int g_radarPulse = 0;

namespace {

using namespace tb::ui;
using Hold = std::lock_guard<tb::CriticalSection>;

constexpr int kCentrePicture = 139;
constexpr int kIconSide = 75;
constexpr double kPi = 3.14159;
// Every icon turns clockwise by this much a frame: one turn in 7200 frames.
const double kOrbitStep = 0.05 * kPi / 180;

std::atomic<bool> g_animationFrozen{false};

// The three rings, outermost first: radius base + d and alpha alphaBase - d (at least 2), with
// d = p * growth / divisor for the pulse phase p.
struct Ring {
  int base, growth, divisor, alphaBase;
};
constexpr Ring kRings[] = {{200, 27, 8, 240}, {150, 9, 4, 245}, {100, 3, 2, 250}};

// colour with the given alpha laid over the opaque colour beneath.
Argb BlendOver(Argb beneath, Argb colour, int alpha) {
  Argb result = 0xFF000000u;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int over = static_cast<int>((colour >> shift) & 0xFF), under = static_cast<int>((beneath >> shift) & 0xFF);
    result |= static_cast<Argb>((over * alpha + under * (255 - alpha) + 127) / 255) << shift;
  }
  return result;
}

struct IconToDraw {
  int picture;
  int x, y, width, height;
  std::string name, serial, serviceId;
};

}  // namespace

void FreezeRadarAnimationForTest(bool frozen, int pulse) {
  g_animationFrozen = frozen;
  g_radarPulse = pulse;
}

void COrvikDlg::DrawRadar(Canvas& canvas) {
  const int width = m_areas.window.width(), height = m_areas.window.height();
  const int cx = width / 2, cy = height / 2;
  int p = g_radarPulse;
  if (cy < (3 * p) / 2 + 100) p = 0;
  // The rings lie one inside the other on the plain page, so each is filled with the colour its
  // translucent blue takes over what lies beneath: the same pixels as layering them, and opaque
  // fills cost a fraction of blended ones.
  Argb beneath = kPageBackground;
  for (const Ring& ring : kRings) {
    const int d = p * ring.growth / ring.divisor;
    const int r = ring.base + d;
    const int alpha = std::max(ring.alphaBase - d, 2);
    if (cx > r || cy > r) {
      beneath = BlendOver(beneath, kColourRadarBlue, alpha);
      canvas.fillEllipse(RectF{double(cx - r), double(cy - r), 2.0 * r, 2.0 * r}, beneath);
    }
  }
  if (cx > 50 || cy > 50) canvas.fillEllipse(RectF{double(cx - 50), double(cy - 50), 100, 100}, 0xFF000000u | kColourRadarBlue);
  g_radarPulse = g_animationFrozen ? p : p + (p <= 49 ? 1 : p <= 96 ? 2 : 3);

  DrawPng(canvas, kCentrePicture, (width - kIconSide) / 2, (height - kIconSide) / 2, kIconSide, kIconSide);
  DrawRadarItems(canvas);
}

void COrvikDlg::DrawRadarItems(Canvas& canvas) {
  const int width = m_areas.window.width(), height = m_areas.window.height();
  const double ox = (width - kIconSide) / 2, oy = (height - kIconSide) / 2;
  const double turn = g_animationFrozen ? 0 : kOrbitStep;
  const double cosTurn = std::cos(turn), sinTurn = std::sin(turn);
  char serviceType[sizeof g_currentServiceType] = {};
  CopyCurrentServiceType(serviceType, sizeof serviceType);

  // What to draw is taken under the lock; the drawing happens after.
  std::vector<IconToDraw> icons;
  {
    Hold hold(g_csDiscoveryLists);
    icons.reserve(m_RadarItemList.size());
    for (size_t i = 0; i < m_RadarItemList.size() && i < kMaxRadarItems; ++i) {
      ST_RadarItem& item = m_RadarItemList[i];
      if (!item.visible) continue;
      const double x = m_radar.iconX[i] - ox, y = m_radar.iconY[i] - oy;
      m_radar.iconX[i] = cosTurn * x - sinTurn * y + ox;
      m_radar.iconY[i] = cosTurn * y + sinTurn * x + oy;
      const int itemWidth = item.right - item.left, itemHeight = item.bottom - item.top;
      item.left = static_cast<int>(m_radar.iconX[i]);
      item.top = static_cast<int>(m_radar.iconY[i]);
      item.right = item.left + itemWidth;
      item.bottom = item.top + itemHeight;
      int online = 0, offline = 0;
      GetModelPictureIds(item.model, &online, &offline);
      IconToDraw icon;
      icon.picture = item.online ? online : offline;
      icon.x = item.dragging ? item.dragX : item.left;
      icon.y = item.dragging ? item.dragY : item.top;
      icon.width = itemWidth;
      icon.height = itemHeight;
      icon.name = std::string(item.alias[0] != '\0' ? tb::FieldView(item.alias) : tb::FieldView(item.model));
      icon.serial = ShortSerialLabel(std::string(tb::FieldView(item.sn)).c_str());
      if (serviceType[0] != '\0') icon.serviceId = std::string(tb::FieldView(item.serviceId));
      icons.push_back(std::move(icon));
    }
  }
  Font font;
  const bool haveFont = MakePageFont(12, false, font);
  for (const IconToDraw& icon : icons) {
    DrawPng(canvas, icon.picture, icon.x, icon.y, kIconSide, kIconSide);
    if (!haveFont) continue;
    if (!icon.name.empty()) {
      const SizeF size = canvas.measureText(icon.name, font);
      canvas.drawText(icon.name, font,
                      RectF{icon.x + (icon.width - size.width) * 0.5, double(icon.y + icon.height), size.width, size.height},
                      TextAlign::Center, kColourBlack);
    }
    canvas.drawText(icon.serial, font, RectF{double(icon.x), double(icon.y + icon.height + 15), double(icon.width), 15},
                    TextAlign::Center, kColourBlack);
    if (!icon.serviceId.empty()) {
      const SizeF size = canvas.measureText(icon.serviceId, font);
      canvas.drawText(icon.serviceId, font,
                      RectF{icon.x + (icon.width - size.width) * 0.5, double(icon.y + icon.height + 30), size.width,
                            size.height},
                      TextAlign::Center, kColourBlack);
    }
  }
}
