#include "platform/owl/fixedfield.h"

#include <QBackingStore>
#include <QEvent>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QGraphicsEffect>
#include <QList>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QWindow>

#include <algorithm>
#include <cstring>

namespace owl {

namespace {

// Characters drawn from their glyphs as they are: Latin, no controls.
constexpr char16_t kFirstPlain = 0x20;
constexpr char16_t kEndPlain = 0x250;

// A clock's text is plain ASCII: read it into the buffer the text before
// last used rather than into a new string each second.
void ReadText(std::string_view text, QString& into) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            into = QString::fromUtf8(text.data(), qsizetype(text.size()));
            return;
        }
    }
    into.resize(qsizetype(text.size()));
    QChar* out = into.data();
    for (char c : text)
        *out++ = QLatin1Char(c);
}

}  // namespace

TFixedField::TFixedField(const QString& text, Qt::Alignment align, QWidget* parent)
    : QFrame(parent), Text(text), Align(align) {
    // Filled with an opaque brush it counts as opaque, so a new text
    // repaints the field alone, not the bar beneath. (Telling Qt it paints
    // every pixel itself would skip that fill, and the field came out
    // black.)
    setAutoFillBackground(true);
    Cells.reserve(kCells);
    Digests.reserve(kCells);
}

void TFixedField::FixSize(int chars) {
    const QFontMetrics metrics = fontMetrics();
    const int digit = metrics.horizontalAdvance(QChar('0'));
    const int inside = std::max(metrics.horizontalAdvance(QString(chars, QChar('0'))) + 10,
                                metrics.horizontalAdvance(Text) + 2 * (kMargin + frameWidth()));
    setFixedSize(inside + digit, metrics.height() + 2 * frameWidth() + 2);
}

void TFixedField::SetText(std::string_view text) {
    ReadText(text, Incoming);
    if (Incoming == Text)
        return;
    Glyphs(Incoming, Next);
    const bool inPlace = SamePlaces(Shown, Next);
    const QRect changed = ChangedArea(Shown, Next, inPlace);
    Text.swap(Incoming);
    std::swap(Shown, Next);
    if (changed.isEmpty())
        return;
    if (inPlace && CopyCell(changed))
        return;
    // Drawn at once: a clock's new second would otherwise wake the loop
    // again to paint it.
    Watching = true;
    Painted = QRect();
    repaint(changed);
    Watching = false;
    if (inPlace && Painted.contains(changed))
        KeepCell(changed);
}

void TFixedField::paintEvent(QPaintEvent* event) {
    if (Watching)
        Painted |= event->rect();
    if (!contentsRect().contains(event->rect()))
        QFrame::paintEvent(event);
    if (Text.isEmpty())
        return;
    QPainter painter(this);
    if (!Shown.Plain) {
        painter.drawText(TextArea(contentsRect()), int(Align), Text);
        return;
    }
    // Only the glyphs the paint reaches.
    QList<quint32> indexes;
    QList<QPointF> positions;
    for (const TPlacedGlyph& glyph : Shown.Placed) {
        if (glyph.Area.intersects(event->rect())) {
            indexes.append(glyph.Index);
            positions.append(glyph.Position);
        }
    }
    if (indexes.isEmpty())
        return;
    QGlyphRun run;
    run.setRawFont(Font);
    run.setGlyphIndexes(indexes);
    run.setPositions(positions);
    painter.drawGlyphRun(QPointF(0, 0), run);
}

void TFixedField::changeEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::FontChange:
        case QEvent::StyleChange:
            Font = QRawFont();
            Relayout();
            update();
            break;
        // Pixels kept from before would show the text in the old colours.
        case QEvent::PaletteChange:
            ForgetCells();
            break;
        default:
            break;
    }
    QFrame::changeEvent(event);
}

void TFixedField::resizeEvent(QResizeEvent* event) {
    Relayout();
    QFrame::resizeEvent(event);
}

void TFixedField::moveEvent(QMoveEvent* event) {
    // A background brush may be aligned to the window, not the field.
    ForgetCells();
    QFrame::moveEvent(event);
}

void TFixedField::Relayout() {
    ForgetCells();
    Glyphs(Text, Shown);
}

QRect TFixedField::TextArea(const QRect& inside) {
    return inside.adjusted(kMargin, 0, -kMargin, 0);
}

void TFixedField::LoadFont() {
    Font = QRawFont::fromFont(font());
    Chars.assign(kEndPlain - kFirstPlain, TCharGlyph());
    Advances.clear();
    const QFontMetricsF metrics(font());
    Ascent = metrics.ascent();
    Descent = metrics.descent();
}

const TFixedField::TCharGlyph* TFixedField::CharGlyph(QChar c) {
    TCharGlyph& glyph = Chars[c.unicode() - kFirstPlain];
    if (!glyph.Known) {
        glyph.Known = true;
        int count = 1;
        if (!Font.glyphIndexesForChars(&c, 1, &glyph.Index, &count) || count != 1)
            glyph.Index = 0;
        if (glyph.Index != 0)
            glyph.Box = Font.boundingRect(glyph.Index);
    }
    return glyph.Index != 0 ? &glyph : nullptr;
}

// How far a character moves the pen, kerned against the one after it (none
// for the last).
qreal TFixedField::Advance(QChar c, QChar next) {
    const quint32 key = (quint32(c.unicode()) << 16) | next.unicode();
    const auto found = Advances.constFind(key);
    if (found != Advances.cend())
        return *found;
    QList<quint32> indexes{CharGlyph(c)->Index};
    if (!next.isNull())
        indexes.append(CharGlyph(next)->Index);
    const qreal advance =
        Font.advancesForGlyphIndexes(indexes, QRawFont::KernedAdvances).value(0).x();
    Advances.insert(key, advance);
    return advance;
}

void TFixedField::Glyphs(const QString& text, TGlyphs& glyphs) {
    glyphs.Plain = false;
    glyphs.Placed.clear();
    for (QChar c : text)
        if (c.unicode() < kFirstPlain || c.unicode() >= kEndPlain)
            return;
    if (!Font.isValid())
        LoadFont();
    if (!Font.isValid())
        return;
    for (QChar c : text) {
        const TCharGlyph* glyph = CharGlyph(c);
        if (!glyph)
            return;
        glyphs.Placed.push_back(TPlacedGlyph{glyph->Index, QPointF(), QRect()});
    }
    qreal width = 0;
    const std::size_t count = glyphs.Placed.size();
    for (std::size_t i = 0; i < count; ++i) {
        const QChar next = i + 1 < count ? text[qsizetype(i + 1)] : QChar();
        const qreal advance = Advance(text[qsizetype(i)], next);
        glyphs.Placed[i].Position.setX(advance);
        width += advance;
    }
    // Placed where a line of the font would be drawn: centred upright, by
    // the field's alignment across.
    const QRect inside = contentsRect();
    const QRectF area = TextArea(inside);
    qreal x = area.left();
    if (Align & Qt::AlignHCenter)
        x += (area.width() - width) / 2;
    else if (Align & Qt::AlignRight)
        x += area.width() - width;
    const qreal baseline = area.top() + (area.height() - Ascent - Descent) / 2 + Ascent;
    // A glyph that stays where the text before had it keeps its area, as
    // most of a clock's do from one second to the next.
    const bool sameInside = &glyphs != &Shown && Shown.Plain && Shown.Inside == inside;
    for (std::size_t i = 0; i < count; ++i) {
        TPlacedGlyph& glyph = glyphs.Placed[i];
        const qreal advance = glyph.Position.x();
        glyph.Position = QPointF(x, baseline);
        if (sameInside && i < Shown.Placed.size() && Shown.Placed[i].Index == glyph.Index &&
            Shown.Placed[i].Position == glyph.Position)
            glyph.Area = Shown.Placed[i].Area;
        else
            glyph.Area = CharGlyph(text[qsizetype(i)])
                             ->Box.translated(glyph.Position)
                             .toAlignedRect()
                             .adjusted(-1, -1, 1, 1)
                             .intersected(inside);
        x += advance;
    }
    glyphs.Plain = true;
    glyphs.Inside = inside;
}

bool TFixedField::SamePlaces(const TGlyphs& before, const TGlyphs& after) {
    if (!before.Plain || !after.Plain || before.Placed.size() != after.Placed.size())
        return false;
    for (std::size_t i = 0; i < after.Placed.size(); ++i)
        if (before.Placed[i].Position != after.Placed[i].Position)
            return false;
    return true;
}

// The part of the inside that differs between two texts' glyphs: the inside's
// height across the glyphs that changed in place, or all of it when the texts
// are placed differently.
QRect TFixedField::ChangedArea(const TGlyphs& before, const TGlyphs& after, bool inPlace) const {
    if (!inPlace)
        return contentsRect();
    // The inside as it is: the new glyphs were placed in it just now.
    const QRect& inside = after.Inside;
    QRect area;
    for (std::size_t i = 0; i < after.Placed.size(); ++i)
        if (before.Placed[i].Index != after.Placed[i].Index)
            area |= before.Placed[i].Area | after.Placed[i].Area;
    if (area.isEmpty())
        return area;
    return QRect(area.left(), inside.top(), area.width(), inside.height());
}

bool TFixedField::TCell::SameKey(const TCell& other) const {
    if (Area != other.Area || Colours != other.Colours || Count != other.Count)
        return false;
    for (int i = 0; i < Count; ++i)
        if (Indexes[i] != other.Indexes[i] || Positions[i] != other.Positions[i])
            return false;
    return true;
}

// The shown glyphs that reach an area; false when too many do to keep it.
bool TFixedField::CellOf(const QRect& area, TCell& cell) const {
    cell.Area = area;
    cell.Colours = palette().currentColorGroup();
    cell.Count = 0;
    for (const TPlacedGlyph& glyph : Shown.Placed) {
        if (!glyph.Area.intersects(area))
            continue;
        if (cell.Count == kCellGlyphs)
            return false;
        cell.Indexes[cell.Count] = glyph.Index;
        cell.Positions[cell.Count] = glyph.Position;
        ++cell.Count;
    }
    quint64 digest = 1469598103934665603ull;
    const auto mix = [&digest](quint64 value) { digest = (digest ^ value) * 1099511628211ull; };
    mix(quint64(quint32(area.x())) << 32 | quint32(area.y()));
    mix(quint64(quint32(area.width())) << 32 | quint32(area.height()));
    mix(quint64(cell.Colours) << 32 | quint32(cell.Count));
    for (int i = 0; i < cell.Count; ++i)
        mix(cell.Indexes[i]);
    cell.Digest = digest;
    return true;
}

// The image the window's paints go to, when an area of the field can be
// copied into it as it is (`at` is the field's place in it): shown whole and
// unscaled, no effect over it, painted in memory by the raster engine.
// Otherwise null.
QImage* TFixedField::Screen(const QRect& area, QPoint& at) {
    if (!isVisible() || !updatesEnabled() || testAttribute(Qt::WA_PaintOnScreen))
        return nullptr;
    QWidget* top = window();
    QWindow* handle = top->windowHandle();
    if (!handle || !handle->isExposed() || handle->surfaceType() != QSurface::RasterSurface ||
        nativeParentWidget() != top)
        return nullptr;
    for (const QWidget* w = this; w; w = w->parentWidget())
        if (w->graphicsEffect())
            return nullptr;
    const QRegion visible = visibleRegion();
    if (visible.rectCount() != 1 || !visible.boundingRect().contains(area))
        return nullptr;
    QBackingStore* store = backingStore();
    QPaintDevice* device = store ? store->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image || devicePixelRatio() != 1)
        return nullptr;
    auto* image = static_cast<QImage*>(device);
    if (image->devicePixelRatio() != 1 || image->depth() % 8 != 0)
        return nullptr;
    at = mapTo(top, QPoint(0, 0));
    if (!image->rect().contains(area.translated(at)))
        return nullptr;
    return image;
}

// Puts pixels kept from an earlier paint of the same glyphs on the screen:
// the window's image and its flush, without a paint event or a painter.
bool TFixedField::CopyCell(const QRect& area) {
    TCell key;
    if (!CellOf(area, key))
        return false;
    TCell* cell = FindCell(key);
    if (!cell)
        return false;
    QPoint at;
    if (!Screen(area, at))
        return false;
    const QRect target = area.translated(at);
    QBackingStore* store = backingStore();
    const QRegion region(target);
    store->beginPaint(region);
    // Asked again: beginning may have made the image anew.
    auto* image = static_cast<QImage*>(store->paintDevice());
    const bool fits = image && image->format() == cell->Pixels.format() &&
                      image->rect().contains(target);
    if (fits) {
        const qsizetype bytes = qsizetype(target.width()) * image->depth() / 8;
        const qsizetype toLine = image->bytesPerLine();
        const qsizetype fromLine = cell->Pixels.bytesPerLine();
        uchar* to = image->bits() + target.top() * toLine + target.left() * image->depth() / 8;
        const uchar* from = cell->Pixels.constBits();
        for (int y = 0; y < target.height(); ++y, to += toLine, from += fromLine)
            std::memcpy(to, from, std::size_t(bytes));
    }
    store->endPaint();
    if (!fits)
        return false;
    store->flush(region, window()->windowHandle());
    cell->Used = ++Uses;
    return true;
}

// Keeps what a paint just left in an area for the next time the same glyphs
// show there, in place of the one used longest ago when there is no room.
void TFixedField::KeepCell(const QRect& area) {
    TCell key;
    QPoint at;
    const QImage* image = Screen(area, at);
    if (!image || !CellOf(area, key))
        return;
    TCell* cell = FindCell(key);
    if (!cell) {
        if (Cells.size() < std::size_t(kCells)) {
            Cells.emplace_back();
            Digests.push_back(0);
            cell = &Cells.back();
        } else {
            cell = &*std::min_element(Cells.begin(), Cells.end(),
                                      [](const TCell& a, const TCell& b) { return a.Used < b.Used; });
        }
    }
    key.Pixels = image->copy(area.translated(at));
    key.Used = ++Uses;
    Digests[std::size_t(cell - Cells.data())] = key.Digest;
    *cell = std::move(key);
}

// A search reads the digests, side by side, and only the cell that matches.
TFixedField::TCell* TFixedField::FindCell(const TCell& key) {
    for (std::size_t i = 0; i < Digests.size(); ++i)
        if (Digests[i] == key.Digest && Cells[i].SameKey(key))
            return &Cells[i];
    return nullptr;
}

void TFixedField::ForgetCells() {
    Cells.clear();
    Digests.clear();
}

}  // namespace owl
