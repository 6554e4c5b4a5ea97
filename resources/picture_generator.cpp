// Draws every picture of the library at its exact size and writes them as PNG byte arrays into a
// C++ source that the library embeds. Runs at build time; the art is plain vector drawing (no
// text, no fonts), so the same build tools give the same bytes every time.
//
//   tb_picture_generator <output.cpp> [folder for the PNG files]
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "resources/resource_ids.h"

namespace {

using namespace tb::resources;

enum class Kind { Png, Icon };

struct Picture {
  Kind kind;
  int id;
  int width, height;
  void (*draw)(cairo_t*, int width, int height, int variant);
  int variant;
};

void Rgb(cairo_t* cr, unsigned rgb, double alpha = 1.0) {
  cairo_set_source_rgba(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha);
}

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

constexpr unsigned kBlue = 0x3A76E2;
constexpr unsigned kGrey = 0x667282;
constexpr unsigned kLightGrey = 0xC4CAD4;
constexpr unsigned kSeparator = 0xE1E5EE;

// ---- terminals: variant = model index * 2 + online ----

void DrawTerminal(cairo_t* cr, int w, int h, int variant) {
  const int model = variant / 2;
  const bool online = variant % 2 == 1;
  const unsigned body = online ? 0x2F3A4F : 0x9AA1AB;
  const unsigned screenTop = online ? 0x3A76E2 : 0xC9CED6;
  const unsigned screenBottom = online ? 0x7FA8F2 : 0xDCE0E6;
  const unsigned key = online ? 0xE8ECF3 : 0xEEF0F3;
  const double scale = w / 75.0;
  cairo_scale(cr, scale, h / 75.0);

  // The models differ in width, screen height and whether a printer sits on top.
  const double bodyWidth = 36 + (model % 3) * 4;
  const double x = (75 - bodyWidth) / 2;
  const bool printer = model % 2 == 0;
  const double top = printer ? 14 : 6;
  const double bodyHeight = 71 - top;
  if (printer) {
    Rgb(cr, 0xFFFFFF);
    cairo_rectangle(cr, x + 8, 3, bodyWidth - 16, 14);
    cairo_fill_preserve(cr);
    Rgb(cr, kLightGrey);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    for (int i = 0; i < 3; ++i) {
      cairo_move_to(cr, x + 11, 6.5 + 3 * i);
      cairo_line_to(cr, x + bodyWidth - 11 - 3 * i, 6.5 + 3 * i);
    }
    cairo_stroke(cr);
  }
  Rgb(cr, body);
  RoundedRect(cr, x, top, bodyWidth, bodyHeight, 6);
  cairo_fill(cr);

  const double screenHeight = 18 + (model % 4) * 3;
  cairo_pattern_t* gradient = cairo_pattern_create_linear(0, top + 5, 0, top + 5 + screenHeight);
  cairo_pattern_add_color_stop_rgb(gradient, 0, ((screenTop >> 16) & 0xFF) / 255.0, ((screenTop >> 8) & 0xFF) / 255.0,
                                   (screenTop & 0xFF) / 255.0);
  cairo_pattern_add_color_stop_rgb(gradient, 1, ((screenBottom >> 16) & 0xFF) / 255.0,
                                   ((screenBottom >> 8) & 0xFF) / 255.0, (screenBottom & 0xFF) / 255.0);
  cairo_set_source(cr, gradient);
  RoundedRect(cr, x + 4, top + 5, bodyWidth - 8, screenHeight, 2);
  cairo_fill(cr);
  cairo_pattern_destroy(gradient);

  // Keypad: three columns, as many rows as fit.
  const double keysTop = top + 5 + screenHeight + 4;
  const double keyWidth = (bodyWidth - 8 - 4) / 3;
  for (int row = 0; keysTop + row * 7 + 5 <= top + bodyHeight - 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      Rgb(cr, key);
      RoundedRect(cr, x + 4 + col * (keyWidth + 2), keysTop + row * 7, keyWidth, 5, 1.5);
      cairo_fill(cr);
    }
  }
  // Status light: green online, grey offline.
  Rgb(cr, online ? 0x34C759 : 0x7D848E);
  cairo_arc(cr, x + bodyWidth - 6, top + 2.8, 1.6, 0, 2 * M_PI);
  cairo_fill(cr);
}

// ---- small marks ----

void DrawEditMark(cairo_t* cr, int w, int h, int) {
  cairo_scale(cr, w / 20.0, h / 20.0);
  Rgb(cr, kBlue);
  cairo_set_line_width(cr, 2);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, 4, 16);
  cairo_line_to(cr, 5, 12);
  cairo_line_to(cr, 13, 4);
  cairo_line_to(cr, 16, 7);
  cairo_line_to(cr, 8, 15);
  cairo_close_path(cr);
  cairo_stroke(cr);
  cairo_move_to(cr, 11, 6);
  cairo_line_to(cr, 14, 9);
  cairo_stroke(cr);
}

void DrawGear(cairo_t* cr, int w, int h, int) {
  cairo_translate(cr, w / 2.0, h / 2.0);
  const double s = w / 50.0;
  cairo_scale(cr, s, h / 50.0);
  Rgb(cr, kGrey);
  const int teeth = 8;
  for (int i = 0; i < teeth; ++i) {
    cairo_save(cr);
    cairo_rotate(cr, i * 2 * M_PI / teeth);
    cairo_rectangle(cr, -3.5, -19, 7, 8);
    cairo_fill(cr);
    cairo_restore(cr);
  }
  cairo_arc(cr, 0, 0, 14, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_arc(cr, 0, 0, 6, 0, 2 * M_PI);
  cairo_fill(cr);
}

void DrawRadio(cairo_t* cr, int w, int h, int checked) {
  cairo_scale(cr, w / 20.0, h / 20.0);
  cairo_set_line_width(cr, 1.6);
  Rgb(cr, 0xFFFFFF);
  cairo_arc(cr, 10, 10, 8.5, 0, 2 * M_PI);
  cairo_fill_preserve(cr);
  Rgb(cr, checked ? kBlue : 0xA9B1BD);
  cairo_stroke(cr);
  if (checked) {
    cairo_arc(cr, 10, 10, 4.5, 0, 2 * M_PI);
    cairo_fill(cr);
  }
}

void DrawFindDeviceButton(cairo_t* cr, int w, int h, int) {
  Rgb(cr, kBlue);
  RoundedRect(cr, 0.5, 0.5, w - 1, h - 1, (h - 1) / 2.0);
  cairo_fill(cr);
  // A location ping with two waves on the left, a pill of "text" bars on the right.
  Rgb(cr, 0xFFFFFF);
  const double cx = h * 0.9, cy = h / 2.0;
  cairo_arc(cr, cx, cy, 3.5, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_set_line_width(cr, 2);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (int i = 1; i <= 2; ++i) {
    cairo_arc(cr, cx, cy, 3.5 + 4.5 * i, -M_PI / 4, M_PI / 4);
    cairo_stroke(cr);
    cairo_arc(cr, cx, cy, 3.5 + 4.5 * i, 3 * M_PI / 4, 5 * M_PI / 4);
    cairo_stroke(cr);
  }
  Rgb(cr, 0xFFFFFF, 0.9);
  RoundedRect(cr, h * 1.7, cy - 3, w - h * 1.7 - h * 0.8, 6, 3);
  cairo_fill(cr);
}

// A three-point stroke with round ends: chevrons and check marks.
void StrokeBend(cairo_t* cr, unsigned rgb, double width, double x1, double y1, double x2, double y2, double x3,
                double y3) {
  Rgb(cr, rgb);
  cairo_set_line_width(cr, width);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_move_to(cr, x1, y1);
  cairo_line_to(cr, x2, y2);
  cairo_line_to(cr, x3, y3);
  cairo_stroke(cr);
}

void DrawChevron(cairo_t* cr, int w, int h, int) {
  cairo_scale(cr, w / 30.0, h / 30.0);
  StrokeBend(cr, 0xA0A8B4, 2.5, 12, 8, 19, 15, 12, 22);
}

void DrawCheckMark(cairo_t* cr, int w, int h, int) {
  cairo_scale(cr, w / 23.0, h / 17.0);
  StrokeBend(cr, kBlue, 3, 3, 9, 9, 14, 20, 3);
}

void DrawDropArrow(cairo_t* cr, int w, int h, int) {
  cairo_scale(cr, w / 14.0, h / 14.0);
  Rgb(cr, kGrey);
  cairo_move_to(cr, 2, 5);
  cairo_line_to(cr, 12, 5);
  cairo_line_to(cr, 7, 10.5);
  cairo_close_path(cr);
  cairo_fill(cr);
}

// A blue tile of side size units with rounded corners, filling the picture.
void BlueTile(cairo_t* cr, int w, int h, double size) {
  cairo_scale(cr, w / size, h / size);
  Rgb(cr, kBlue);
  RoundedRect(cr, 1, 1, size - 2, size - 2, 7);
  cairo_fill(cr);
  Rgb(cr, 0xFFFFFF);
}

void DrawServiceIcon(cairo_t* cr, int w, int h, int) {
  BlueTile(cr, w, h, 30);
  for (int i = 0; i < 4; ++i) {
    RoundedRect(cr, 8 + (i % 2) * 8, 8 + (i / 2) * 8, 6, 6, 1.5);
    cairo_fill(cr);
  }
}

// White rounded card with a hairline border; transparent outside its corners. variant is the
// corner radius.
void DrawPanel(cairo_t* cr, int w, int h, int radius) {
  Rgb(cr, 0x000000, 0.06);
  RoundedRect(cr, 1, 2, w - 2, h - 2, radius);
  cairo_fill(cr);
  Rgb(cr, 0xFFFFFF);
  RoundedRect(cr, 1, 1, w - 2, h - 3, radius);
  cairo_fill_preserve(cr);
  Rgb(cr, kSeparator);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

void DrawSwitch(cairo_t* cr, int w, int h, int on) {
  cairo_scale(cr, w / 44.0, h / 26.0);
  Rgb(cr, on ? kBlue : 0xC9CED6);
  RoundedRect(cr, 1, 1, 42, 24, 12);
  cairo_fill(cr);
  Rgb(cr, 0xFFFFFF);
  cairo_arc(cr, on ? 31 : 13, 13, 10, 0, 2 * M_PI);
  cairo_fill(cr);
}

void DrawCheckBox(cairo_t* cr, int w, int h, int checked) {
  cairo_scale(cr, w / 29.0, h / 29.0);
  RoundedRect(cr, 3.5, 3.5, 22, 22, 4);
  if (checked) {
    Rgb(cr, kBlue);
    cairo_fill(cr);
    StrokeBend(cr, 0xFFFFFF, 2.6, 9, 15, 13, 19, 20.5, 10);
  } else {
    Rgb(cr, 0xFFFFFF);
    cairo_fill_preserve(cr);
    Rgb(cr, 0xA9B1BD);
    cairo_set_line_width(cr, 1.6);
    cairo_stroke(cr);
  }
}

// The list view: a card with rows of a terminal, two text bars and a chevron.
void DrawListIllustration(cairo_t* cr, int w, int h, int) {
  cairo_scale(cr, w / 210.0, h / 210.0);
  DrawPanel(cr, 210, 210, 14);
  for (int row = 0; row < 4; ++row) {
    const double y = 22 + row * 46;
    Rgb(cr, row % 2 ? 0x9AA1AB : 0x2F3A4F);
    RoundedRect(cr, 18, y, 22, 32, 4);
    cairo_fill(cr);
    Rgb(cr, kBlue);
    cairo_rectangle(cr, 21, y + 4, 16, 10);
    cairo_fill(cr);
    Rgb(cr, 0x3A3F47);
    RoundedRect(cr, 52, y + 6, 90, 7, 3.5);
    cairo_fill(cr);
    Rgb(cr, kLightGrey);
    RoundedRect(cr, 52, y + 19, 62, 6, 3);
    cairo_fill(cr);
    StrokeBend(cr, 0xA0A8B4, 2, 180, y + 10, 186, y + 16, 180, y + 22);
    if (row < 3) {
      Rgb(cr, kSeparator);
      cairo_move_to(cr, 18, y + 40);
      cairo_line_to(cr, 192, y + 40);
      cairo_stroke(cr);
    }
  }
}

// The radar view: rings around a centre terminal, with terminals on the rings.
void DrawRadarIllustration(cairo_t* cr, int w, int h, int) {
  cairo_scale(cr, w / 210.0, h / 210.0);
  DrawPanel(cr, 210, 210, 14);
  const double c = 105;
  const double alphas[] = {0.35, 0.55, 1.0};
  const double radii[] = {92, 66, 40};
  for (int i = 0; i < 3; ++i) {
    Rgb(cr, 0xB6C5F6, alphas[i]);
    cairo_arc(cr, c, c, radii[i], 0, 2 * M_PI);
    cairo_fill(cr);
  }
  Rgb(cr, 0x2F3A4F);
  RoundedRect(cr, c - 10, c - 15, 20, 30, 4);
  cairo_fill(cr);
  Rgb(cr, kBlue);
  cairo_rectangle(cr, c - 7, c - 11, 14, 9);
  cairo_fill(cr);
  const double angles[] = {-2.4, -0.5, 1.1, 2.5};
  for (int i = 0; i < 4; ++i) {
    const double r = i % 2 ? 66 : 80;
    const double x = c + r * std::cos(angles[i]), y = c + r * std::sin(angles[i]);
    Rgb(cr, i == 2 ? 0x9AA1AB : 0x2F3A4F);
    RoundedRect(cr, x - 7, y - 10, 14, 20, 3);
    cairo_fill(cr);
    Rgb(cr, i == 2 ? 0xC9CED6 : kBlue);
    cairo_rectangle(cr, x - 5, y - 7, 10, 6);
    cairo_fill(cr);
  }
}

// The application icon: radar rings on a blue tile.
void DrawAppIcon(cairo_t* cr, int w, int h, int) {
  BlueTile(cr, w, h, 32);
  cairo_set_line_width(cr, 2);
  for (int r = 4; r <= 12; r += 4) {
    cairo_arc(cr, 16, 16, r, 0, 2 * M_PI);
    cairo_stroke(cr);
  }
  cairo_arc(cr, 16, 16, 2, 0, 2 * M_PI);
  cairo_fill(cr);
}

std::vector<Picture> AllPictures() {
  std::vector<Picture> pictures;
  // Terminal pictures by model: (offline id, online id) in model order.
  const int terminalIds[][2] = {
      {kPictureVardoAOffline, kPictureVardoAOnline},
      {kPictureVardoBOffline, kPictureVardoBOnline},
      {kPictureVardoCOffline, kPictureVardoCOnline},
      {kPictureVardoDOffline, kPictureVardoDOnline},
      {kPictureVardoEOffline, kPictureVardoEOnline},
      {kPictureVardoFOffline, kPictureVardoFOnline},
      {kPictureVardoGOffline, kPictureVardoGOnline},
      {kPictureVardoGPlusOffline, kPictureVardoGPlusOnline},
      {kPictureVardoHOffline, kPictureVardoHOnline},
      {kPictureVardoJOffline, kPictureVardoJOnline},
      {kPictureVardoKOffline, kPictureVardoKOnline}};
  for (int model = 0; model < 11; ++model) {
    pictures.push_back({Kind::Png, terminalIds[model][0], 75, 75, DrawTerminal, model * 2});
    pictures.push_back({Kind::Png, terminalIds[model][1], 75, 75, DrawTerminal, model * 2 + 1});
  }
  const Picture others[] = {
      {Kind::Png, kPictureEditMark, 20, 20, DrawEditMark, 0},
      {Kind::Png, kPictureSettings, 50, 50, DrawGear, 0},
      {Kind::Png, kPictureRadioChecked, 20, 20, DrawRadio, 1},
      {Kind::Png, kPictureRadioUnchecked, 20, 20, DrawRadio, 0},
      {Kind::Png, kPictureFindDevice, 154, 35, DrawFindDeviceButton, 0},
      {Kind::Png, kPictureChevron, 30, 30, DrawChevron, 0},
      {Kind::Png, kPictureCheckMark, 23, 17, DrawCheckMark, 0},
      {Kind::Png, kPictureChannelMenu, 180, 104, DrawPanel, 8},
      {Kind::Png, kPictureRememberMenu, 316, 149, DrawPanel, 10},
      {Kind::Png, kPictureDropArrow, 14, 14, DrawDropArrow, 0},
      {Kind::Png, kPictureServiceIcon, 30, 30, DrawServiceIcon, 0},
      {Kind::Png, kPictureCard, 740, 443, DrawPanel, 16},
      {Kind::Png, kPictureListIllustration, 210, 210, DrawListIllustration, 0},
      {Kind::Png, kPictureRadarIllustration, 210, 210, DrawRadarIllustration, 0},
      {Kind::Png, kPictureSwitchOff, 44, 26, DrawSwitch, 0},
      {Kind::Png, kPictureSwitchOn, 44, 26, DrawSwitch, 1},
      {Kind::Png, kPictureCheckBoxChecked, 29, 29, DrawCheckBox, 1},
      {Kind::Png, kPictureCheckBoxUnchecked, 29, 29, DrawCheckBox, 0},
      {Kind::Icon, kIconApplication, 32, 32, DrawAppIcon, 0},
  };
  pictures.insert(pictures.end(), std::begin(others), std::end(others));
  return pictures;
}

cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<unsigned char>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

bool Render(const Picture& p, std::vector<unsigned char>& png) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, p.width, p.height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
  p.draw(cr, p.width, p.height, p.variant);
  const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  const bool written = ok && cairo_surface_write_to_png_stream(surface, AppendBytes, &png) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <output.cpp> [png folder]\n", argv[0]);
    return 2;
  }
  const std::string output = argv[1];
  const std::string pngFolder = argc > 2 ? argv[2] : "";
  std::string source =
      "// Generated by tb_picture_generator at build time; do not edit.\n"
      "#include \"resources/resources.h\"\n\nnamespace tb::resources {\nnamespace {\n";
  std::string table = "}  // namespace\n\nextern const EmbeddedResource kEmbeddedResources[] = {\n";
  const auto pictures = AllPictures();
  for (const auto& p : pictures) {
    std::vector<unsigned char> png;
    if (!Render(p, png)) {
      fprintf(stderr, "picture %d could not be drawn\n", p.id);
      return 1;
    }
    const std::string kind = p.kind == Kind::Png ? "Png" : "Icon";
    const std::string name = "k" + kind + std::to_string(p.id);
    source += "const unsigned char " + name + "[] = {";
    for (size_t i = 0; i < png.size(); ++i) {
      if (i % 24 == 0) source += "\n   ";
      source += ' ';
      source += std::to_string(png[i]);
      source += ',';
    }
    source += "\n};\n";
    table += "    {ResourceType::" + kind + ", " + std::to_string(p.id) + ", " + name + ", sizeof " + name + "},\n";
    if (!pngFolder.empty()) {
      const std::string path = pngFolder + "/" + (p.kind == Kind::Png ? "png_" : "icon_") + std::to_string(p.id) + ".png";
      if (FILE* f = fopen(path.c_str(), "wb")) {
        fwrite(png.data(), 1, png.size(), f);
        fclose(f);
      }
    }
  }
  table += "};\nextern const size_t kEmbeddedResourceCount = " + std::to_string(pictures.size()) +
           ";\n\n}  // namespace tb::resources\n";
  source += table;
  FILE* f = fopen(output.c_str(), "wb");
  if (!f) {
    fprintf(stderr, "cannot write %s\n", output.c_str());
    return 1;
  }
  const bool ok = fwrite(source.data(), 1, source.size(), f) == source.size();
  return fclose(f) == 0 && ok ? 0 : 1;
}
