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
