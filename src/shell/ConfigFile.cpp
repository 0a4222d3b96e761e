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
    // not begin so is left for the next read, as the formatted read leaves it.
    void SkipInteger()
    {
        skipBlanks();
        qsizetype i = m_pos;
        if (i < m_text.size() && (m_text[i] == '+' || m_text[i] == '-'))
            ++i;
        const qsizetype digits = i;
        while (i < m_text.size() && m_text[i] >= '0' && m_text[i] <= '9')
            ++i;
        if (i > digits)
            m_pos = i;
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
        return QString::fromLocal8Bit(m_text.mid(start, length));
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
