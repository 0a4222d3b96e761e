#pragma once
// Colours, fonts and the small pictures the program draws for its icons.

#include "platform/sysutils.h"

#include <QIcon>

using TColor = unsigned; // 0xRRGGBB

constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clGreen = 0x008000;
constexpr TColor clNavy = 0x000080;
constexpr TColor clYellow = 0xFFD700;
constexpr TColor clMaroon = 0x800000;

// A picture: a disc of one colour with a glyph (a letter or sign) on it, drawn at
// the sizes a window icon and a tray icon need.
class TIcon
{
public:
    TIcon() = default;
    static TIcon Disc(TColor background, const String &glyph, TColor glyphColor);
    static TIcon Folder(); // an open yellow folder, with a greyed disabled image
    const QIcon &Handle() const { return m_icon; }

private:
    QIcon m_icon;
};

struct TFont
{
    int PixelHeight = 11;
    bool Bold = false;
};
