#pragma once

#include <QFrame>
#include <QHash>
#include <QImage>
#include <QPalette>
#include <QRawFont>
#include <QString>

#include <array>
#include <string_view>
#include <vector>

namespace owl {

// A text field of fixed size (a clock): a new text repaints the inside of
// the field alone, with no layout, no size hint and no border drawn again.
// A text of plain Latin characters is drawn from the font's glyphs as they
// are, without shaping it; a new one redraws only the glyphs that changed (a
// clock's last digit, mostly), and one the field has shown before is copied
// to the screen as it was painted then, without painting it again.
class TFixedField : public QFrame {
public:
    TFixedField(const QString& text, Qt::Alignment align, QWidget* parent);
    // Room for `chars` digits or the first text, whichever is wider, and a
    // character to spare for a later text a little wider than the first.
    void FixSize(int chars);
    void SetText(std::string_view text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    struct TPlacedGlyph {
        quint32 Index = 0;
        QPointF Position;
        // Where it is drawn, with a pixel to spare for antialiasing, in the
        // field's inside.
        QRect Area;
    };
    // A text's glyphs where they are drawn in the field; Plain is false for a
    // text that needs shaping (another script, a glyph the font lacks).
    struct TGlyphs {
        bool Plain = false;
        std::vector<TPlacedGlyph> Placed;
        // The field's inside the areas were cut to.
        QRect Inside;
    };
    // A plain character's glyph, looked up once per font.
    struct TCharGlyph {
        quint32 Index = 0;
        QRectF Box;
        bool Known = false;
    };
    static constexpr int kCellGlyphs = 6;
    // A piece of the inside as a paint left it on the screen, and the glyphs
    // (and where) that reach it: the same glyphs there in the same colours
    // give the same pixels.
    struct TCell {
        QRect Area;
        QPalette::ColorGroup Colours = QPalette::Active;
        int Count = 0;
        std::array<quint32, kCellGlyphs> Indexes{};
        std::array<QPointF, kCellGlyphs> Positions{};
        // A digest of the above: searches compare it first (see Digests).
        quint64 Digest = 0;
        QImage Pixels;
        quint64 Used = 0;
        bool SameKey(const TCell& other) const;
    };

    static QRect TextArea(const QRect& inside);
    void LoadFont();
    const TCharGlyph* CharGlyph(QChar c);
    qreal Advance(QChar c, QChar next);
    void Glyphs(const QString& text, TGlyphs& glyphs);
    static bool SamePlaces(const TGlyphs& before, const TGlyphs& after);
    QRect ChangedArea(const TGlyphs& before, const TGlyphs& after, bool inPlace) const;
    bool CellOf(const QRect& area, TCell& cell) const;
    QImage* Screen(const QRect& area, QPoint& at);
    bool CopyCell(const QRect& area);
    void KeepCell(const QRect& area);
    TCell* FindCell(const TCell& key);
    void ForgetCells();
    void Relayout();

    static constexpr int kMargin = 2;
    static constexpr int kCells = 128;
    QString Text;
    // The buffer a new text is read into, the old text's once swapped.
    QString Incoming;
    Qt::Alignment Align;
    // The widget's font as glyphs come from it, made once per font, and
    // what is looked up in it.
    QRawFont Font;
    qreal Ascent = 0;
    qreal Descent = 0;
    std::vector<TCharGlyph> Chars;
    QHash<quint32, qreal> Advances;
    TGlyphs Shown;
    TGlyphs Next;
    std::vector<TCell> Cells;
    std::vector<quint64> Digests;
    quint64 Uses = 0;
    // What paints reached while a new text was painted.
    bool Watching = false;
    QRect Painted;
};

}  // namespace owl
