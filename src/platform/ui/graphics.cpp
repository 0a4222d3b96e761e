#include "platform/ui/graphics.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {
QColor toQColor(TColor c) { return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

QPixmap discPixmap(int size, TColor background, const String &glyph, TColor glyphColor)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(toQColor(background));
    painter.drawEllipse(QRectF(0.5, 0.5, size - 1.0, size - 1.0));
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(size * 2 / 3);
    painter.setFont(font);
    painter.setPen(toQColor(glyphColor));
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, glyph);
    return pixmap;
}
} // namespace

TIcon TIcon::Disc(TColor background, const String &glyph, TColor glyphColor)
{
    TIcon icon;
    for (int size : {16, 32, 48})
        icon.m_icon.addPixmap(discPixmap(size, background, glyph, glyphColor));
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
