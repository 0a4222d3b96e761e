#pragma once
// Plain models of the conversions under test, written apart from the program's
// own code so that the fuzz targets compare two readings of the same rule.

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// Decimal text to integer: blanks before an optional sign, then ASCII digits to
// the end; nothing when the text is not such a number or leaves the 32-bit range.
std::optional<int> ReferenceStrToInt(const QString &text);

// The text that the timeout field's five digit places ("!99999;1;_") read back
// after a text was written: right-aligned, the last five characters of a longer
// text, blanks where nothing was written.
QString ReferenceMaskText(const QString &written);

// The module's stream as the collector must read it. Whole 32-byte frames are
// taken from the front. After a frame that does not decode, reading starts again
// at the first place after its first byte where the frame start FF FF 20 00
// stands, or where the bytes come so far end in the first bytes of it; with no
// such place everything come so far is dropped. Bytes kept as the first of a
// frame start are one only when what comes next completes it, at them or right
// after one of them; otherwise they go, and what came next starts a frame.
class ReferenceStream
{
public:
    struct Frame
    {
        QByteArray bytes;
        bool decoded;
    };
    // Takes the bytes that came; returns the frames read, in order.
    std::vector<Frame> Arrive(const QByteArray &bytes, const std::function<bool(const QByteArray &)> &decodes);
    // Bytes come and not yet read or dropped.
    qsizetype Waiting() const { return m_bytes.size(); }

private:
    QByteArray m_bytes;
    qsizetype m_maybeStart = 0; // leading bytes that may be the first of a frame start
};
