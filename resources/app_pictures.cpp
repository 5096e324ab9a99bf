/*
 * Draws every bitmap and icon of the application in code. A Canvas holds 32-bit ARGB pixels and
 * offers clipped shapes: rectangles, shaded balls, discs, rings, thick lines, even-odd polygons
 * and block text. Small helpers combine these into glyphs, and LoadAppBitmap and LoadAppIcon pick
 * a picture by resource id. Strip bitmaps are drawn cell by cell by moving the canvas's OffsetX,
 * so the shapes of every cell use the same coordinates. Ids that no drawer knows give an empty
 * AppBitmap.
 */
#include "resources/app_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace resources {

namespace {

using Colour = std::uint32_t;

// Packs an opaque colour as 0xAARRGGBB with alpha 0xFF. The channels are not masked, so each must
// lie in 0 to 255.
constexpr Colour Rgb(int r, int g, int b) {
    return 0xFF000000u | (Colour(r) << 16) | (Colour(g) << 8) | Colour(b);
}
// Zero is fully transparent and differs from every Rgb value, whose alpha is 0xFF, so canvases
// filled with Clear keep a see-through background.
constexpr Colour Clear = 0;

int R(Colour c) {
    return (c >> 16) & 0xFF;
}
int G(Colour c) {
    return (c >> 8) & 0xFF;
}
int B(Colour c) {
    return c & 0xFF;
}

// Blends each channel separately, so the result is always opaque. For example, Mix(black, white,
// 0.5) gives 127.5, rounded to 128 per channel. t outside 0 to 1 is clamped, so a factor above 1
// such as (h - 0.5) * 1.2 just gives b.
Colour Mix(Colour a, Colour b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    auto m = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
    return Rgb(m(R(a), R(b)), m(G(a), G(b)), m(B(a), B(b)));
}

// A small canvas with the few shapes the pictures need.
struct Canvas {
    AppBitmap Bitmap;
    int OffsetX = 0;  // drawing origin, for cells of a strip

    Canvas(int w, int h, Colour fill) {
        Bitmap.Width = w;
        Bitmap.Height = h;
        Bitmap.Pixels.assign(std::size_t(w) * h, fill);
    }

    // The offset is added before clipping, so a shape that spills past its cell paints into the
    // neighbouring cell; only the bitmap's outer edges clip.
    void Set(int x, int y, Colour c) {
        x += OffsetX;
        if (x < 0 || y < 0 || x >= Bitmap.Width || y >= Bitmap.Height)
            return;
        Bitmap.Pixels[std::size_t(y) * Bitmap.Width + x] = c;
    }

    // Covers x to x + w - 1 and y to y + h - 1; a zero or negative size draws nothing.
    void Rect(int x, int y, int w, int h, Colour c) {
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i)
                Set(i, j, c);
    }

    void Frame(int x, int y, int w, int h, Colour c) {
        Rect(x, y, w, 1, c);
        Rect(x, y + h - 1, w, 1, c);
        Rect(x, y, 1, h, c);
        Rect(x + w - 1, y, 1, h, c);
    }

    // A shaded ball: light from the upper left, dark rim.
    void Ball(double cx, double cy, double r, Colour base) {
        // The highlight is 75% of the way from the base to white, and the rim is 55% of the way to
        // black.
        Colour light = Mix(base, Rgb(255, 255, 255), 0.75);
        Colour dark = Mix(base, Rgb(0, 0, 0), 0.55);
        for (int y = int(cy - r - 1); y <= int(cy + r + 1); ++y)
            for (int x = int(cx - r - 1); x <= int(cx + r + 1); ++x) {
                // Distances are measured from pixel centres, hence the 0.5. Pixels within one unit
                // inside the edge become the dark rim.
                double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                double d = std::sqrt(dx * dx + dy * dy);
                if (d > r)
                    continue;
                if (d > r - 1.0) {
                    Set(x, y, dark);
                    continue;
                }
                // The shading centre sits 0.35 r up and left of the ball's centre, and h is the
                // distance from it divided by 1.3 r. h runs from 0 at the highlight to about 1.15
                // at the far rim. Below 0.5 it blends from light to base, and above that from base
                // towards dark.
                double hx = x + 0.5 - (cx - r * 0.35), hy = y + 0.5 - (cy - r * 0.35);
                double h = std::sqrt(hx * hx + hy * hy) / (r * 1.3);
                Set(x, y, h < 0.5 ? Mix(light, base, h * 2) : Mix(base, dark, (h - 0.5) * 1.2));
            }
    }

    void Disc(double cx, double cy, double r, Colour c) {
        for (int y = int(cy - r - 1); y <= int(cy + r + 1); ++y)
            for (int x = int(cx - r - 1); x <= int(cx + r + 1); ++x) {
                double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                // Compares squared distances, so no square root is taken for the inside test.
                if (dx * dx + dy * dy <= r * r)
                    Set(x, y, c);
            }
    }

    void Ring(double cx, double cy, double r, double width, Colour c) {
        for (int y = int(cy - r - 1); y <= int(cy + r + 1); ++y)
            for (int x = int(cx - r - 1); x <= int(cx + r + 1); ++x) {
                double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                double d = std::sqrt(dx * dx + dy * dy);
                // Keeps pixels whose centre lies in a band of the given width just inside radius
                // r.
                if (d <= r && d > r - width)
                    Set(x, y, c);
            }
    }

    void Line(double x0, double y0, double x1, double y1, double width, Colour c) {
        // Stamps discs of half the width along the line, two per pixel of its longer extent, so
        // neighbouring stamps overlap without gaps. Because steps is at least 1, a zero-length
        // line still stamps a disc at its point.
        double len = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
        int steps = std::max(1, int(len * 2));
        for (int s = 0; s <= steps; ++s) {
            double t = double(s) / steps;
            Disc(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, width / 2, c);
        }
    }

    // Filled polygon by even-odd scanlines.
    void Polygon(const std::vector<std::pair<double, double>>& pts, Colour c) {
        if (pts.empty())
            return;
        // Scans every row from the lowest to the highest vertex, sampling each row at its centre.
        double top = pts[0].second, bottom = top;
        for (auto& p : pts)
            top = std::min(top, p.second), bottom = std::max(bottom, p.second);
        for (int y = int(std::floor(top)); y <= int(std::ceil(bottom)); ++y) {
            double sy = y + 0.5;
            std::vector<double> xs;
            for (std::size_t i = 0; i < pts.size(); ++i) {
                auto a = pts[i], b = pts[(i + 1) % pts.size()];
                // An edge counts when exactly one of its ends is at or above the sample line. This
                // half-open test counts a shared vertex once and skips horizontal edges, so the
                // division never sees two equal y values.
                if ((a.second <= sy) != (b.second <= sy))
                    xs.push_back(a.first +
                                 (sy - a.second) * (b.first - a.first) / (b.second - a.second));
            }
            std::sort(xs.begin(), xs.end());
            // The sorted crossings pair up as inside spans. Pixels are filled from the rounded
            // left crossing up to, but not including, the rounded right one.
            for (std::size_t i = 0; i + 1 < xs.size(); i += 2)
                for (int x = int(std::lround(xs[i])); x < int(std::lround(xs[i + 1])); ++x)
                    Set(x, y, c);
        }
    }

    // Text in a 5 x 7 block font, each dot scale pixels wide.
    void Text(int x, int y, const char* text, int scale, Colour c);
};

// 5 x 7 glyphs of the letters the pictures use, one row per byte (bit 4 left).
struct Glyph {
    char Ch;
    unsigned char Rows[7];
};
// Characters are matched exactly, so only these upper-case letters, the lower-case i, '!', '?' and
// space can be drawn.
constexpr Glyph Font[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'!', {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04}},
    {'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'i', {0x04, 0x00, 0x0C, 0x04, 0x04, 0x04, 0x0E}},
    {' ', {0, 0, 0, 0, 0, 0, 0}},
};

void Canvas::Text(int x, int y, const char* text, int scale, Colour c) {
    // Each character advances 6 dots: the 5-dot glyph plus a gap. A character missing from Font
    // still advances and shows as a blank. At scale 6 the seven letters of the splash title
    // advance 7 x 36 = 252 pixels.
    for (const char* p = text; *p; ++p, x += 6 * scale) {
        for (const Glyph& g : Font) {
            if (g.Ch != *p)
                continue;
            for (int row = 0; row < 7; ++row)
                for (int col = 0; col < 5; ++col)
                    if (g.Rows[row] & (0x10 >> col))
                        Rect(x + col * scale, y + row * scale, scale, scale, c);
            // Stops at the first match, so a later entry for the same character would never be
            // used.
            break;
        }
    }
}

const Colour Green = Rgb(30, 170, 40);
const Colour Blue = Rgb(40, 80, 210);
const Colour Yellow = Rgb(235, 200, 20);
const Colour Red = Rgb(210, 30, 30);
const Colour Ink = Rgb(20, 20, 40);
const Colour White = Rgb(255, 255, 255);
const Colour Paper = Rgb(250, 248, 232);
const Colour Grey = Rgb(120, 120, 130);
const Colour Navy = Rgb(16, 32, 96);

// The selected form of a tree image carries a dotted frame around the ball.
void SelectionFrame(Canvas& c) {
    // Puts a dot on every second pixel of a 16-pixel square's edges, in whichever cell OffsetX
    // currently selects.
    for (int i = 0; i < 16; i += 2) {
        c.Set(i, 0, Navy);
        c.Set(i, 15, Navy);
        c.Set(0, i, Navy);
        c.Set(15, i, Navy);
    }
}

AppBitmap TreeImages() {
    // The strip is filled with TreeKeyColour instead of Clear. Cells are TreeImageSize wide, but
    // the shapes use fixed coordinates: the ball's centre is at 8, 8 and the frame runs from 0 to
    // 15.
    Canvas c(TreeImageSize * TreeImageCount, TreeImageSize, TreeKeyColour);
    const Colour balls[4] = {Green, Blue, Yellow, Red};
    // The first eight cells come in pairs per colour, plain then selected. Cell i uses balls[i /
    // 2] and odd cells get the frame, so cells 2 and 3 are the blue balls with the exclamation
    // mark.
    for (int i = 0; i < 8; ++i) {
        c.OffsetX = i * TreeImageSize;
        c.Ball(8, 8, 6.5, balls[i / 2]);
        if (i / 2 == 1) {  // status line: a white exclamation mark
            c.Rect(7, 4, 2, 5, White);
            c.Rect(7, 10, 2, 2, White);
        }
        if (i % 2)
            SelectionFrame(c);
    }
    // Eight frames of a turning disc: a dark quarter sweeps round a light disc.
    for (int f = 0; f < 8; ++f) {
        // Frame f is drawn plain at cell 8 + 2f and selected at 9 + 2f, so frame 7 ends at cell
        // 23. Cells past TreeImageCount fall outside the bitmap and Set drops them.
        for (int s = 0; s < 2; ++s) {
            c.OffsetX = (8 + 2 * f + s) * TreeImageSize;
            c.Ball(8, 8, 6.5, Rgb(120, 160, 230));
            // Each frame turns the wedge by 45 degrees. The wedge is the centre plus seven points
            // on a radius-6 arc spanning 90 degrees, 15 degrees apart.
            double a = f * M_PI / 4;
            std::vector<std::pair<double, double>> wedge = {{8, 8}};
            for (int k = 0; k <= 6; ++k) {
                double t = a + k * (M_PI / 2) / 6;
                wedge.push_back({8 + 6 * std::cos(t), 8 + 6 * std::sin(t)});
            }
            c.Polygon(wedge, Navy);
            c.Disc(8, 8, 1.5, White);
            if (s)
                SelectionFrame(c);
        }
    }
    return c.Bitmap;
}

// Rules every second row from y + 3 while the row stays below y + h - 2, inset 2 pixels from each
// side. For y 1 and h 14 the rules fall on rows 4, 6, 8, 10 and 12.
void Sheet(Canvas& c, int x, int y, int w, int h) {
    c.Rect(x, y, w, h, Paper);
    c.Frame(x, y, w, h, Ink);
    for (int j = y + 3; j < y + h - 2; j += 2)
        c.Rect(x + 2, j, w - 4, 1, Grey);
}

// Draws a 6 by 6 plus with 2-pixel arms, its top-left corner at x, y.
void Plus(Canvas& c, int x, int y, Colour col) {
    c.Rect(x + 2, y, 2, 6, col);
    c.Rect(x, y + 2, 6, 2, col);
}

void Cross(Canvas& c, double x0, double y0, double x1, double y1, double w, Colour col) {
    c.Line(x0, y0, x1, y1, w, col);
    c.Line(x0, y1, x1, y0, w, col);
}

// The hands point to about twelve and three: the long one goes straight up 0.65 r, and the short
// one goes 0.5 r right and slightly down.
void ClockFace(Canvas& c, double cx, double cy, double r) {
    c.Disc(cx, cy, r, White);
    c.Ring(cx, cy, r, 1.2, Ink);
    c.Line(cx, cy, cx, cy - r * 0.65, 1.2, Ink);
    c.Line(cx, cy, cx + r * 0.5, cy + r * 0.1, 1.2, Ink);
}

void Plug(Canvas& c) {
    c.Rect(3, 6, 6, 6, Grey);
    c.Frame(3, 6, 6, 6, Ink);
    c.Rect(4, 2, 1, 4, Ink);
    c.Rect(7, 2, 1, 4, Ink);
    c.Line(9, 9, 14, 9, 1.5, Ink);
}

// Eight spokes 45 degrees apart form the teeth around a radius-5 body. The hub is then painted
// back to Clear, so the middle shows through.
void Gear(Canvas& c, double cx, double cy) {
    for (int k = 0; k < 8; ++k) {
        double t = k * M_PI / 4;
        c.Line(cx, cy, cx + 6.5 * std::cos(t), cy + 6.5 * std::sin(t), 2.5, Grey);
    }
    c.Disc(cx, cy, 5, Grey);
    c.Disc(cx, cy, 2, Clear);
}

AppBitmap ToolGlyph(int id) {
    // Starts from a transparent 16 by 16 canvas; CM_STOPJOB and CM_STOPJOBBUTTON share the same
    // octagon.
    Canvas c(16, 16, Clear);
    switch (id) {
        case CM_ENABLESCHEDULER:  // scheduler on: a clock
            ClockFace(c, 8, 8, 7);
            break;
        case CM_STOPJOB:  // stop job
        case CM_STOPJOBBUTTON:
            c.Polygon({{5, 1}, {11, 1}, {15, 5}, {15, 11}, {11, 15}, {5, 15}, {1, 11}, {1, 5}},
                      Red);
            c.Rect(4, 7, 8, 2, White);
            break;
        case CM_RUNJOB:  // run job
            c.Polygon({{3, 2}, {14, 8}, {3, 14}}, Green);
            break;
        case CM_DISCONNECT:  // disconnect
            Plug(c);
            Cross(c, 10, 1, 15, 6, 1.5, Red);
            break;
        case CM_ABORTDISCONNECT:  // abort disconnection
            ClockFace(c, 7, 8, 6);
            Cross(c, 10, 10, 15, 15, 1.8, Red);
            break;
        case CM_CLEARALLSTATUS:  // clear all status
            c.Ball(5, 5, 4, Green);
            c.Ball(11, 11, 4, Red);
            c.Line(2, 14, 14, 2, 1.5, White);
            break;
        case CM_PROGRAMPROPERTIES:  // program properties
            Gear(c, 8, 8);
            break;
        case CM_DEFAULTCONNECTION:  // default connection properties
            Plug(c);
            c.Ball(12, 4, 3, Blue);
            break;
        case CM_ADDJOB:  // add job
            Sheet(c, 2, 1, 10, 14);
            Plus(c, 10, 9, Green);
            break;
        case CM_ADDACTION:  // add action
            c.Ball(7, 8, 5, Blue);
            Plus(c, 10, 9, Green);
            break;
        case CM_COPYJOB:  // copy job
            Sheet(c, 1, 1, 9, 11);
            Sheet(c, 6, 4, 9, 11);
            break;
        case CM_DELETE:  // delete
            Sheet(c, 2, 1, 10, 14);
            Cross(c, 7, 6, 14, 13, 2, Red);
            break;
        case CM_PROPERTIES:  // job or action properties
            Sheet(c, 2, 1, 10, 14);
            c.Line(14, 4, 7, 13, 2, Blue);
            break;
        case CM_EXIT:  // exit: a door and an arrow
            c.Rect(2, 1, 8, 14, Rgb(150, 90, 40));
            c.Frame(2, 1, 8, 14, Ink);
            c.Disc(8, 8, 0.9, Yellow);
            c.Line(9, 8, 15, 8, 2, Green);
            c.Polygon({{12, 5}, {15.5, 8}, {12, 11}}, Green);
            break;
        case CM_VERSIONBUTTON:  // current version
            c.Ball(8, 8, 7, Blue);
            c.Text(6, 4, "V", 1, White);
            break;
        case CM_MESSAGEBUTTON:  // important message
            c.Rect(1, 4, 14, 9, Paper);
            c.Frame(1, 4, 14, 9, Ink);
            c.Line(1.5, 4.5, 8, 9, 1, Ink);
            c.Line(14.5, 4.5, 8, 9, 1, Ink);
            c.Rect(12, 0, 2, 3, Red);
            break;
        case CM_HELPCONTENTS:  // help contents
            c.Ball(8, 8, 7, Rgb(30, 140, 160));
            c.Text(6, 4, "?", 1, White);
            break;
        default:
            // Any other id gives an empty AppBitmap, and LoadAppBitmap passes that back for ids it
            // does not know.
            return {};
    }
    return c.Bitmap;
}

// The program's mark: a quill over a clock face.
void Quill(Canvas& c, double scale) {
    // Coordinates are laid out for a 16-pixel icon and multiplied by scale, so scale 2 fills 32
    // pixels and scale 6 fills the 96-pixel splash mark. The pen width is at least 1: 1 at scale 1
    // and 4.8 at scale 6.
    auto s = [scale](double v) { return v * scale; };
    ClockFace(c, s(9), s(9), s(7.5));
    c.Polygon({{s(15.5), s(0.5)},
               {s(12), s(3)},
               {s(7), s(10)},
               {s(5.5), s(13.5)},
               {s(9), s(11)},
               {s(13.5), s(6)}},
              Rgb(240, 236, 210));
    c.Line(s(15), s(1), s(4), s(15), std::max(1.0, s(0.8)), Ink);
}

AppBitmap Icon(int id) {
    // Only the large frame icon is 32 by 32; every other known icon is 16 by 16.
    if (id == IDI_FRAME_LARGE) {
        Canvas c(32, 32, Clear);
        Quill(c, 2.0);
        return c.Bitmap;
    }
    Canvas c(16, 16, Clear);
    switch (id) {
        case IDI_FRAME_SMALL:
        case IDI_TRAY:
            Quill(c, 1.0);
            break;
        case IDI_MAIL:
            c.Rect(0, 3, 16, 11, Paper);
            c.Frame(0, 3, 16, 11, Ink);
            c.Line(0.5, 3.5, 8, 9, 1, Ink);
            c.Line(15.5, 3.5, 8, 9, 1, Ink);
            c.Ball(13, 3, 3, Red);
            break;
        default:
            return {};
    }
    return c.Bitmap;
}

AppBitmap Splash() {
    const int w = 400, h = 220;
    Canvas c(w, h, Navy);
    // Each one-pixel row blends from dark to lighter blue by y / h, so the last row stops just
    // short of the lighter end.
    for (int y = 0; y < h; ++y)
        c.Rect(0, y, w, 1, Mix(Rgb(10, 20, 60), Rgb(40, 90, 170), double(y) / h));
    // Stars.
    unsigned seed = 12345;
    // The fixed seed puts the 90 stars in the same places on every call, all in the upper half.
    // Each star takes two generator steps, one per coordinate, and its tint comes from higher bits
    // of the second step.
    for (int i = 0; i < 90; ++i) {
        seed = seed * 1103515245u + 12345u;
        int x = (seed >> 8) % w;
        seed = seed * 1103515245u + 12345u;
        int y = (seed >> 8) % (h / 2);
        c.Set(x, y, Mix(Rgb(255, 255, 255), Rgb(120, 160, 255), (seed >> 20) % 100 / 100.0));
    }
    // The mark is drawn at scale 6 on its own Clear-filled 96 by 96 canvas, then placed on the sky
    // with its top-left at (24, 60).
    Canvas mark(96, 96, Clear);
    Quill(mark, 6.0);
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x)
            if (mark.Bitmap.At(x, y))
                c.Set(24 + x, 60 + y, mark.Bitmap.At(x, y));
    // The title is drawn twice: dark first, then light 2 pixels up and left, so the dark copy
    // shows as a drop shadow.
    c.Text(146, 84, "QUILLAN", 6, Rgb(10, 10, 30));
    c.Text(144, 82, "QUILLAN", 6, Rgb(250, 230, 150));
    c.Text(146, 140, "JOB SCHEDULER", 2, Rgb(200, 220, 255));
    return c.Bitmap;
}

}  // namespace

// The splash and the tree strip have ids of their own; any other id is tried as a toolbar glyph.
AppBitmap LoadAppBitmap(int id) {
    if (id == IDB_SPLASH)
        return Splash();
    if (id == IDB_TREEIMAGES)
        return TreeImages();
    return ToolGlyph(id);
}

AppBitmap LoadAppIcon(int id) {
    return Icon(id);
}

}  // namespace resources
