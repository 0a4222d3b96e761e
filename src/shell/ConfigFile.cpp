#include "shell/ConfigFile.h"

#include <QFile>

namespace {
constexpr qsizetype kTokenBuffer = 80; // a token and its terminating zero

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

class TokenReader
{
public:
    explicit TokenReader(QByteArray text) : m_text(std::move(text)) {}

    // "%d": an optional sign and decimal digits after whitespace. Text that does
    // not begin so is left for the next read, as the formatted read leaves it;
    // a sign that no digit follows is consumed all the same, as the C runtime
    // consumes every character of a failed number but the one that ended it.
    void SkipInteger()
    {
        skipBlanks();
        if (m_pos < m_text.size() && (m_text[m_pos] == '+' || m_text[m_pos] == '-'))
            ++m_pos;
        while (m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9')
            ++m_pos;
    }

    // "%s": one run of characters up to the next whitespace.
    String Word()
    {
        skipBlanks();
        const qsizetype start = m_pos;
        while (m_pos < m_text.size() && !isBlank(m_text[m_pos]))
            ++m_pos;
        const qsizetype length = m_pos - start;
        if (length == 0)
            throw EConvertError(QStringLiteral("The configuration file ends early"));
        if (length >= kTokenBuffer)
            throw EConvertError(QStringLiteral("A configuration token is too long"));
        // The buffer holds a C string: a zero byte read into it ends the token.
        QByteArray token = m_text.mid(start, length);
        if (const qsizetype zero = token.indexOf('\0'); zero >= 0)
            token.truncate(zero);
        return QString::fromLocal8Bit(token);
    }

private:
    void skipBlanks()
    {
        while (m_pos < m_text.size() && isBlank(m_text[m_pos]))
            ++m_pos;
    }

    QByteArray m_text;
    qsizetype m_pos = 0;
};
} // namespace

TConfigTokens ReadConfigFile(const String &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw EInOutError(QStringLiteral("Cannot open the configuration file"));
    const QByteArray text = file.readAll();
    file.close();
    return ParseConfigText(text);
}

TConfigTokens ParseConfigText(const QByteArray &text)
{
    TokenReader reader(text);
    TConfigTokens tokens;
    reader.SkipInteger();
    tokens.DbName = reader.Word();
    tokens.DbUser = reader.Word();
    tokens.DbPassword = reader.Word();
    tokens.Period = reader.Word();
    tokens.RouterAddress = reader.Word();
    return tokens;
}
