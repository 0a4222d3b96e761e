/*
 * Draws the two kinds of icon in code. A disc icon hands QIcon an engine that keeps only the
 * colours and the glyph and draws the picture anew for each request, so it comes out sharp at any
 * size. The folder is drawn once, into a 16 by 16 pixmap that its icon then holds.
 */
#include "platform/ui/graphics.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {
// Takes 0xRRGGBB apart: 0xFFD700 gives red 255, green 215, blue 0, fully opaque.
QColor toQColor(TColor c) { return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

// Paints the disc only at the sizes asked for, when they are asked for: a dialog's
// icon costs nothing until the dialog is shown.
class DiscIconEngine : public QIconEngine
{
public:
    DiscIconEngine(TColor background, const String &glyph, TColor glyphColor)
        : m_background(background), m_glyph(glyph), m_glyphColor(glyphColor)
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override
    {
        const int size = qMin(rect.width(), rect.height());
        // The largest circle that fits, centred: a 32 by 16 rectangle gives size 16 and a disc
        // from x 8.5, 15 wide. The half pixel on each side keeps the smoothed edge inside the
        // rectangle.
        const QRectF disc(rect.x() + (rect.width() - size) / 2 + 0.5, rect.y() + (rect.height() - size) / 2 + 0.5,
                          size - 1.0, size - 1.0);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(toQColor(m_background));
        painter->drawEllipse(disc);
        QFont font = painter->font();
        font.setBold(true);
        // Two thirds of the disc, so 10 pixels at size 16; the lower bound is there because Qt
        // refuses a pixel size of 0.
        font.setPixelSize(qMax(1, size * 2 / 3));
        painter->setFont(font);
        painter->setPen(toQColor(m_glyphColor));
        painter->drawText(disc.toAlignedRect(), Qt::AlignCenter, m_glyph);
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        // A new pixmap's content is undefined until it is filled.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    // The sizes that a window manager takes for a window's icon.
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {{16, 16}, {32, 32}, {48, 48}}; }

    QIconEngine *clone() const override { return new DiscIconEngine(*this); }

private:
    TColor m_background;
    String m_glyph;
    TColor m_glyphColor;
};
} // namespace

TIcon TIcon::Disc(TColor background, const String &glyph, TColor glyphColor)
{
    TIcon icon;
    // The QIcon takes ownership of the engine, so nothing here deletes it.
    icon.m_icon = QIcon(new DiscIconEngine(background, glyph, glyphColor));
    return icon;
}

TIcon TIcon::Folder()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(120, 90, 0));
    painter.setBrush(toQColor(clYellow));
    painter.drawRect(1, 4, 12, 9);
    QPainterPath flap;
    flap.moveTo(3, 7);
    flap.lineTo(15, 7);
    flap.lineTo(13, 13);
    flap.lineTo(1, 13);
    flap.closeSubpath();
    painter.setBrush(QColor(255, 236, 120));
    painter.drawPath(flap);
    painter.end();
    TIcon icon;
    icon.m_icon.addPixmap(pixmap, QIcon::Normal);
    // QIcon derives the greyed image for the disabled state from the normal one.
    return icon;
}
