/*
 * Every public function hands a painting lambda to Draw, which renders it into a 20-pixel pixmap
 * and a 40-pixel pixmap and bundles both into one QIcon. The lambdas draw on a 24-unit grid that
 * Draw scales to the pixmap size, so each glyph is written once for both sizes. The helpers Pen,
 * Envelope, Person and PaperPlane are shared shapes that the glyphs place by position and scale,
 * and each one sets its own pen and brush before drawing.
 */
#include "ToolbarIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <functional>

namespace ToolbarIcons {

namespace {

constexpr int kSize = 20;  // logical size of a glyph, drawn on a 24-unit grid

// The inner block destroys the painter before the pixmap is handed on, so the painting is finished
// when the icon takes its copy.
QIcon Draw(const std::function<void(QPainter&)>& paint)
{
    QIcon icon;
    for (const int scale : {1, 2}) {
        QPixmap pixmap(kSize * scale, kSize * scale);
        pixmap.fill(Qt::transparent);
        {
            QPainter p(&pixmap);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(kSize * scale / 24.0, kSize * scale / 24.0);
            paint(p);
        }
        // A ratio of 2 marks the 40-pixel pixmap as 20 logical pixels, so the icon can offer it on
        // high-density screens instead of stretching the small one.
        pixmap.setDevicePixelRatio(scale);
        icon.addPixmap(pixmap);
    }
    return icon;
}

// Round caps and joins keep the short strokes and sharp corners of these small shapes from ending
// in square stubs.
QPen Pen(const QColor& color, double width)
{
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// The flap is a V from just inside the top corners down to 58% of the height; for the rectangle
// (2, 5, 20, 14) it dips to y = 13.12 at x = 12.
void Envelope(QPainter& p, const QRectF& r, const QColor& fill, const QColor& line)
{
    p.setPen(Pen(line, 1.4));
    p.setBrush(fill);
    p.drawRoundedRect(r, 1.5, 1.5);
    QPainterPath flap;
    flap.moveTo(r.left() + 0.8, r.top() + 0.8);
    flap.lineTo(r.center().x(), r.top() + r.height() * 0.58);
    flap.lineTo(r.right() - 0.8, r.top() + 0.8);
    // The flap path is open, and it would be filled as if closed, so the brush is cleared to draw
    // it as an outline only.
    p.setBrush(Qt::NoBrush);
    p.drawPath(flap);
}

// Head is a circle of radius 3.4 times scale whose centre is 3.6 times scale below top; shoulders
// are a curve spanning 13 times scale, closed by a straight base 16 times scale below top.
void Person(QPainter& p, double cx, double top, double scale, const QColor& fill, const QColor& line)
{
    p.setPen(Pen(line, 1.2));
    p.setBrush(fill);
    p.drawEllipse(QPointF(cx, top + 3.6 * scale), 3.4 * scale, 3.4 * scale);
    QPainterPath body;
    body.moveTo(cx - 6.5 * scale, top + 16 * scale);
    body.cubicTo(cx - 6.5 * scale, top + 9 * scale, cx + 6.5 * scale, top + 9 * scale, cx + 6.5 * scale, top + 16 * scale);
    body.closeSubpath();
    p.drawPath(body);
}

// save and restore keep this plane's translate and scale from reaching later shapes in the same
// glyph. The pen width is divided by scale so the stroke still comes out 1.4 units wide: at scale
// 0.6 it is set to about 2.33.
void PaperPlane(QPainter& p, const QPointF& offset, double scale, const QColor& fill, const QColor& line)
{
    p.save();
    p.translate(offset);
    p.scale(scale, scale);
    QPainterPath wing;
    wing.moveTo(2, 11);
    wing.lineTo(22, 2.5);
    wing.lineTo(15, 21);
    wing.lineTo(11, 13.5);
    wing.closeSubpath();
    p.setPen(Pen(line, 1.4 / scale));
    p.setBrush(fill);
    p.drawPath(wing);
    // Draws the fold from the tail notch to the nose.
    p.drawLine(QPointF(11, 13.5), QPointF(22, 2.5));
    p.restore();
}

}  // namespace

QIcon Recipients()
{
    return Draw([](QPainter& p) {
        // The back figure is drawn first so that the larger front figure covers it where they
        // overlap.
        Person(p, 15.5, 3, 0.95, QColor(0x9f, 0xc3, 0xe8), QColor(0x3a, 0x6e, 0xa5));
        Person(p, 9, 6, 1.05, QColor(0x4a, 0x8b, 0xd0), QColor(0x1f, 0x4e, 0x85));
    });
}

QIcon Attachments()
{
    return Draw([](QPainter& p) {
        // A paper clip: the wire runs down the inner leg, round the small
        // bend, up the left leg, over the big bend and down the outer leg.
        p.translate(12, 12);
        p.rotate(35);
        p.translate(-12, -12);
        p.setPen(Pen(QColor(0x4f, 0x58, 0x64), 1.9));
        p.setBrush(Qt::NoBrush);
        QPainterPath clip;
        clip.moveTo(12, 8);
        clip.lineTo(12, 17.5);
        // Each arc starts exactly where the previous line ended, here at (12, 17.5), so arcTo adds
        // no joining segment; the negative sweep runs the small bend down and round to (8, 17.5).
        clip.arcTo(QRectF(8, 15.5, 4, 4), 0, -180);
        clip.lineTo(8, 5.5);
        clip.arcTo(QRectF(8, 1.5, 8, 8), 180, -180);
        clip.lineTo(16, 19);
        clip.arcTo(QRectF(10, 16, 6, 6), 0, -120);
        p.drawPath(clip);
    });
}

QIcon Save()
{
    return Draw([](QPainter& p) {
        QPainterPath disk;
        disk.moveTo(3, 4.5);
        disk.quadTo(3, 3, 4.5, 3);
        disk.lineTo(17.5, 3);
        disk.lineTo(21, 6.5);
        disk.lineTo(21, 19.5);
        disk.quadTo(21, 21, 19.5, 21);
        disk.lineTo(4.5, 21);
        disk.quadTo(3, 21, 3, 19.5);
        disk.closeSubpath();
        p.setPen(Pen(QColor(0x1f, 0x4e, 0x85), 1.3));
        p.setBrush(QColor(0x3f, 0x7f, 0xc6));
        p.drawPath(disk);
        // The shutter, its slot and the label are filled without outlines so they sit flat on the
        // disk.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xe8, 0xee, 0xf5));
        p.drawRect(QRectF(7, 3.8, 9.5, 5.7));
        p.setBrush(QColor(0x1f, 0x4e, 0x85));
        p.drawRect(QRectF(13, 4.6, 2.2, 4));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(6, 12.5, 12, 7.5), 1, 1);
        p.setPen(Pen(QColor(0x9a, 0xa8, 0xb8), 0.9));
        p.drawLine(QPointF(8, 15), QPointF(16, 15));
        p.drawLine(QPointF(8, 17.5), QPointF(16, 17.5));
    });
}

QIcon SendOne()
{
    return Draw([](QPainter& p) { PaperPlane(p, QPointF(0, 0.5), 1.0, QColor(0x5c, 0xb8, 0x5c), QColor(0x2d, 0x7a, 0x2d)); });
}

QIcon SendAll()
{
    return Draw([](QPainter& p) {
        // The lighter, smaller plane goes first so the larger plane, offset down and to the right,
        // is drawn over it.
        PaperPlane(p, QPointF(0, 0.5), 0.6, QColor(0xb5, 0xdc, 0xb5), QColor(0x4c, 0x94, 0x4c));
        PaperPlane(p, QPointF(7.5, 8), 0.68, QColor(0x5c, 0xb8, 0x5c), QColor(0x2d, 0x7a, 0x2d));
    });
}

QIcon Email()
{
    return Draw([](QPainter& p) {
        Envelope(p, QRectF(2, 5, 20, 14), QColor(0xfb, 0xf3, 0xd9), QColor(0xa0, 0x7a, 0x1e));
        p.setPen(Pen(QColor(0xc0, 0x39, 0x2b), 1.6));
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(17.5, 17.5), 5, 5);
        // The 8-pixel size is in grid units and scales with the painter like the shapes do.
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(8);
        font.setBold(true);
        p.setFont(font);
        p.drawText(QRectF(12.5, 12.5, 10, 10), Qt::AlignCenter, QStringLiteral("@"));
    });
}

QIcon HomePage()
{
    return Draw([](QPainter& p) {
        // A globe.
        const QPointF c(12, 12);
        p.setPen(Pen(QColor(0x1f, 0x6e, 0x8c), 1.4));
        p.setBrush(QColor(0xc9, 0xe9, 0xf6));
        p.drawEllipse(c, 9.5, 9.5);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, 4.2, 9.5);
        p.drawLine(QPointF(2.5, 12), QPointF(21.5, 12));
        p.drawLine(QPointF(12, 2.5), QPointF(12, 21.5));
        // Angles are in sixteenths of a degree: this draws the lower half of a flat ellipse near
        // the top as a line of latitude, and the next call draws the upper half of one near the
        // bottom.
        p.drawArc(QRectF(4, 2.5, 16, 6), 180 * 16, 180 * 16);
        p.drawArc(QRectF(4, 15.5, 16, 6), 0, 180 * 16);
    });
}

QIcon Exit()
{
    return Draw([](QPainter& p) {
        // An open door with an arrow going out.
        p.setPen(Pen(QColor(0x6b, 0x4a, 0x2b), 1.3));
        p.setBrush(QColor(0xe9, 0xdc, 0xc9));
        p.drawRect(QRectF(3, 3, 11, 18));
        // The door leaf runs below the frame to y = 22.5 so it looks swung outwards.
        QPainterPath door;
        door.moveTo(3, 3);
        door.lineTo(9.5, 5);
        door.lineTo(9.5, 22.5);
        door.lineTo(3, 21);
        door.closeSubpath();
        p.setBrush(QColor(0xa8, 0x74, 0x44));
        p.drawPath(door);
        // The shaft and two head strokes all meet at the tip (21, 12).
        p.setPen(Pen(QColor(0xc0, 0x39, 0x2b), 2.2));
        p.drawLine(QPointF(12, 12), QPointF(21, 12));
        p.drawLine(QPointF(17.5, 8.5), QPointF(21, 12));
        p.drawLine(QPointF(17.5, 15.5), QPointF(21, 12));
    });
}

}  // namespace ToolbarIcons
