#include "reference.h"

#include <QRegularExpression>

std::optional<int> ReferenceStrToInt(const QString &text)
{
    static const QRegularExpression number(QRegularExpression::anchoredPattern(QStringLiteral(" *([+-]?)0*([0-9]+)")));
    const QRegularExpressionMatch match = number.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const bool negative = match.captured(1) == QLatin1String("-");
    // Without its leading zeros the length of the number tells its range.
    const QString digits = match.captured(2);
    const QString limit = negative ? QStringLiteral("2147483648") : QStringLiteral("2147483647");
    if (digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit))
        return std::nullopt;
    const long long magnitude = digits.toLongLong();
    return static_cast<int>(negative ? -magnitude : magnitude);
}

QString ReferenceMaskText(const QString &written)
{
    constexpr int places = 5;
    QString kept = written.right(places);
    // A blank leaves its place unfilled; a zero character, which no text from the
    // file or the keyboard holds, reads back as a blank too.
    for (QChar &c : kept)
        if (c == QLatin1Char(' ') || c == QChar(0))
            c = QLatin1Char(' ');
    return QString(places - kept.size(), QLatin1Char(' ')) + kept;
}

namespace {
// The frame start stands at the place, or as much of it as the bytes hold there.
bool frameStartAt(const QByteArray &bytes, qsizetype at)
{
    static const QByteArray start("\xFF\xFF\x20\x00", 4);
    const QByteArray here = bytes.mid(at, start.size());
    return !here.isEmpty() && start.startsWith(here);
}
} // namespace

std::vector<ReferenceStream::Frame> ReferenceStream::Arrive(const QByteArray &bytes,
                                                            const std::function<bool(const QByteArray &)> &decodes)
{
    constexpr qsizetype frameSize = 32, startSize = 4;
    m_bytes += bytes;
    std::vector<Frame> frames;
    if (m_maybeStart > 0) {
        qsizetype at = 0;
        while (at <= m_maybeStart && !frameStartAt(m_bytes, at))
            ++at;
        m_bytes.remove(0, std::min(at, m_maybeStart));
        m_maybeStart = at <= m_maybeStart && m_bytes.size() < startSize ? m_bytes.size() : 0;
        if (m_maybeStart > 0)
            return frames;
    }
    while (m_bytes.size() >= frameSize) {
        const QByteArray frame = m_bytes.left(frameSize);
        frames.push_back({frame, decodes(frame)});
        if (frames.back().decoded) {
            m_bytes.remove(0, frameSize);
            continue;
        }
        qsizetype at = 1;
        while (at < m_bytes.size() && !frameStartAt(m_bytes, at))
            ++at;
        m_bytes.remove(0, at);
        if (m_bytes.size() < startSize) {
            m_maybeStart = m_bytes.size();
            break;
        }
    }
    return frames;
}
