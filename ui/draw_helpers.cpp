#include "ui/draw_helpers.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "resources/resource_ids.h"
#include "resources/resources.h"

int g_dialogWidth = 0;
int g_dialogHeight = 0;

namespace tb::ui {

namespace {

// The page font's family name as the pages carry it, in the narrow code page.
constexpr char kPageFamilyName[] = "\xCB\xCE\xCC\xE5";

constexpr size_t kMaxTextLength = 259;

// Cuts text to kMaxTextLength characters (UTF-8 sequences count as one, other bytes one each).
std::string CutText(const char* text) {
  std::string utf8 = NarrowToUtf8(text);
  size_t characters = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80 && characters++ == kMaxTextLength) {
      utf8.resize(i);
      break;
    }
  }
  return utf8;
}

std::atomic<uint32_t> g_idleCloseMs{0};  // 0: kIdleCloseMs

}  // namespace

uint32_t IdleCloseMs() {
  const uint32_t set = g_idleCloseMs.load();
  return set != 0 ? set : kIdleCloseMs;
}

void SetIdleCloseMsForTest(uint32_t ms) { g_idleCloseMs = ms; }

const SansSerifFamily& GetSansSerifFamily() {
  static SansSerifFamily family;
  static std::once_flag once;
  std::call_once(once, [] {
    family.family = ResolveFontFamily("sans-serif");
    family.available = !family.family.empty();
  });
  return family;
}

bool MakePageFont(double emSize, bool bold, Font& font) {
  static const std::string pageFamily = ResolveFontFamily(NarrowToUtf8(kPageFamilyName));
  std::string family = pageFamily;
  if (family.empty() || family == "sans-serif") {
    const SansSerifFamily& sans = GetSansSerifFamily();
    if (!sans.available) return false;
    family = sans.family;
  }
  font = Font{family, emSize, bold};
  return true;
}

}  // namespace tb::ui

using namespace tb::ui;
using namespace tb::resources;

bool LoadPngResource(int id, std::unique_ptr<Image>& image) {
  if (id == 0) return false;
  auto bytes = tb::resources::FindResource(tb::resources::ResourceType::Png, id);
  if (bytes.empty()) return false;
  image = Image::decodePng(bytes.data(), bytes.size());
  return image != nullptr;
}

// A block of the same size is kept rather than made anew: the pages draw every frame into a
// bitmap of the page's size, and fill it before anything else.
void CreateMemoryBitmap(Surface& dc, int cx, int cy) {
  if (dc.valid() && dc.width() == cx && dc.height() == cy) return;
  dc.reset(cx, cy);
}

void CreateMemoryBitmapForRect(Surface& dc, const Rect& rect) { CreateMemoryBitmap(dc, rect.width(), rect.height()); }

namespace {

// The pictures this thread has drawn, decoded once: a page redraws the same few every frame.
const Image* CachedPicture(int id) {
  thread_local std::unordered_map<int, std::unique_ptr<Image>> decoded;
  auto found = decoded.find(id);
  if (found != decoded.end()) return found->second.get();
  std::unique_ptr<Image> image;
  if (!LoadPngResource(id, image)) return nullptr;
  return decoded.emplace(id, std::move(image)).first->second.get();
}

}  // namespace

void DrawPng(Canvas& graphics, int id, int x, int y, int width, int height) {
  const Image* image = CachedPicture(id);
  if (image == nullptr) return;
  graphics.drawImage(*image, RectF{double(x), double(y), double(width), double(height)});
}

void DrawPngInRect(Canvas& graphics, int id, const Rect& rect) {
  DrawPng(graphics, id, rect.left, rect.top, rect.width(), rect.height());
}

void DrawTextString(Canvas& graphics, const char* text, double emSize, int align, Argb argb, double x, double y,
                    double width, double height) {
  if (!text || !*text) return;
  Font font;
  if (!MakePageFont(emSize, false, font)) return;
  const std::string cut = CutText(text);
  const SizeF measured = graphics.measureText(cut, font);
  const TextAlign horizontal = align == 1 ? TextAlign::Center : align == 2 ? TextAlign::Far : TextAlign::Near;
  graphics.drawText(cut, font,
                    RectF{x, y, width > 0 ? width : measured.width, height > 0 ? height : measured.height},
                    horizontal, argb);
}

namespace tb::ui {

SizeF MeasurePageTextSize(const std::string& text, double emSize, bool bold) {
  Font font;
  if (text.empty() || !MakePageFont(emSize, bold, font)) return SizeF{};
  thread_local Surface scratch(1, 1);
  Canvas canvas(scratch);
  return canvas.measureText(NarrowToUtf8(text), font);
}

Rect PageTextBox(const std::string& text, double emSize, bool bold, double x, double y) {
  const SizeF size = MeasurePageTextSize(text, emSize, bold);
  return Rect{static_cast<int>(x), static_cast<int>(y), static_cast<int>(std::ceil(x + size.width)),
              static_cast<int>(std::ceil(y + size.height))};
}

int TextLeftCentredIn(const std::string& text, double emSize, bool bold, const Rect& area) {
  const SizeF size = MeasurePageTextSize(text, emSize, bold);
  return area.left + std::max(0, static_cast<int>((area.width() - size.width) / 2));
}

std::string FitWithEllipsis(Canvas& canvas, const std::string& text, const Font& font, double maxWidth) {
  if (canvas.measureText(text, font).width <= maxWidth) return text;
  static const std::string kEllipsis = "\xE2\x80\xA6";
  // Character starts of text, so a cut never splits a character.
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  size_t low = 0, high = starts.size();  // the answer keeps between low and high - 1 characters
  while (high - low > 1) {
    const size_t mid = (low + high) / 2;
    if (canvas.measureText(text.substr(0, starts[mid]) + kEllipsis, font).width <= maxWidth) low = mid;
    else high = mid;
  }
  return text.substr(0, low < starts.size() ? starts[low] : text.size()) + kEllipsis;
}

}  // namespace tb::ui

void GetModelPictureIds(const char* model, int* online, int* offline) {
  if (!model || !*model) return;
  struct ModelPictures {
    const char* model;
    int online, offline;
  };
  static const ModelPictures kTable[] = {
      {"Vardo A", kPictureVardoAOnline, kPictureVardoAOffline},
      {"Vardo B", kPictureVardoBOnline, kPictureVardoBOffline},
      {"Vardo C", kPictureVardoCOnline, kPictureVardoCOffline},
      {"Vardo D", kPictureVardoDOnline, kPictureVardoDOffline},
      {"Vardo E", kPictureVardoEOnline, kPictureVardoEOffline},
      {"Vardo F", kPictureVardoFOnline, kPictureVardoFOffline},
      {"Vardo G", kPictureVardoGOnline, kPictureVardoGOffline},
      {"Vardo G Plus", kPictureVardoGPlusOnline, kPictureVardoGPlusOffline},
      {"Vardo H", kPictureVardoHOnline, kPictureVardoHOffline},
      {"Vardo J", kPictureVardoJOnline, kPictureVardoJOffline},
      {"Vardo K", kPictureVardoKOnline, kPictureVardoKOffline},
      {"Vardo L", kPictureVardoCOnline, kPictureVardoCOffline},
  };
  int on = kPictureVardoHOnline, off = kPictureVardoHOffline;  // any other model
  for (const auto& entry : kTable) {
    if (strcmp(entry.model, model) == 0) {
      on = entry.online;
      off = entry.offline;
      break;
    }
  }
  if (online) *online = on;
  if (offline) *offline = off;
}
