/*
 * Turns one statement text into the steps that a database is to run. PlanStatement has the text
 * cut into tokens first, so that semicolons, colons and keywords inside quotes or comments are not
 * taken for syntax. For Oracle it then only collects the variables; otherwise a text that starts
 * with "begin" goes to planBlock and one single statement goes straight to translate. planBlock
 * calls translate for an insert, update or delete and makes commit and rollback steps without
 * text. An unsupported construct throws before a plan is returned, so the caller gets a whole plan
 * or none.
 */
#include "platform/db/sqlplan.h"

#include <algorithm>

namespace {

struct Token
{
    enum Kind { Word, Placeholder, Literal, QuotedName, Comment, Space, Semicolon, Dot, Assign, Other };
    Kind kind;
    QString text;
};

// A digit cannot start a word, so the colon in ":1" opens no placeholder.
bool isWordStart(QChar c) { return c.isLetter() || c == u'_'; }
bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'#'; }

// Splits the text into tokens that keep every character, so that the text can be
// put together again with a few tokens replaced.
std::vector<Token> tokenize(const QString &text)
{
    std::vector<Token> tokens;
    const qsizetype n = text.size();
    qsizetype i = 0;
    // Cuts the token from its start up to i, so a branch must move i past the token before it
    // calls this.
    auto add = [&](Token::Kind kind, qsizetype from) { tokens.push_back({kind, text.mid(from, i - from)}); };
    while (i < n) {
        const qsizetype from = i;
        const QChar c = text[i];
        const QChar next = i + 1 < n ? text[i + 1] : QChar();
        if (c == u'\'' || c == u'"') {
            ++i;
            while (i < n) {
                if (text[i] == c) {
                    // The literal 'it''s' therefore stays one token; without this step it would
                    // end after "it".
                    if (i + 1 < n && text[i + 1] == c) { // a doubled quote stays inside
                        i += 2;
                        continue;
                    }
                    break;
                }
                ++i;
            }
            if (i >= n)
                throw EOracleError(QStringLiteral("Unterminated quoted text in the statement"));
            ++i;
            add(c == u'\'' ? Token::Literal : Token::QuotedName, from);
        } else if (c == u'-' && next == u'-') {
            // The line break is left for the next token, so it survives when translate replaces
            // the comment.
            while (i < n && text[i] != u'\n')
                ++i;
            add(Token::Comment, from);
        } else if (c == u'/' && next == u'*') {
            const qsizetype end = text.indexOf(QStringLiteral("*/"), i + 2);
            if (end < 0)
                throw EOracleError(QStringLiteral("Unterminated comment in the statement"));
            i = end + 2;
            add(Token::Comment, from);
        } else if (c.isSpace()) {
            while (i < n && text[i].isSpace())
                ++i;
            add(Token::Space, from);
        } else if (c == u':' && next == u'=') {
            i += 2;
            add(Token::Assign, from);
        } else if (c == u':' && isWordStart(next)) {
            i += 2;
            while (i < n && isWordChar(text[i]))
                ++i;
            add(Token::Placeholder, from);
        } else if (c == u':' && next == u':') { // a PostgreSQL cast, not a variable
            // Both colons are taken at once: in "x::text" a lone first colon would leave ":text"
            // to be read as a variable.
            i += 2;
            add(Token::Other, from);
        } else if (isWordStart(c)) {
            while (i < n && isWordChar(text[i]))
                ++i;
            add(Token::Word, from);
        } else if (c.isDigit()) {
            // Taking the dots in keeps "10.5" one token, with no Dot in it that translate could
            // see as a member access.
            while (i < n && (text[i].isLetterOrNumber() || text[i] == u'.'))
                ++i;
            add(Token::Other, from);
        } else {
            ++i;
            add(c == u';' ? Token::Semicolon : c == u'.' ? Token::Dot : Token::Other, from);
        }
    }
    return tokens;
}

bool isKeyword(const Token &token, const char *word)
{
    return token.kind == Token::Word && token.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

bool isBlank(const Token &token) { return token.kind == Token::Space || token.kind == Token::Comment; }

using Range = std::vector<Token>;

const Token *firstSignificant(const Range &tokens)
{
    for (const Token &t : tokens)
        if (!isBlank(t))
            return &t;
    return nullptr;
}

// The statements between semicolons, the last one possibly without its semicolon.
std::vector<Range> splitStatements(const Range &tokens)
{
    // Starts with one empty range, so the result has at least one element and front() is valid
    // even for no tokens. A closing semicolon leaves an empty range at the end, which the callers
    // skip.
    std::vector<Range> statements(1);
    for (const Token &t : tokens) {
        if (t.kind == Token::Semicolon)
            statements.emplace_back();
        else
            statements.back().push_back(t);
    }
    return statements;
}

bool isEmpty(const Range &tokens) { return firstSignificant(tokens) == nullptr; }

// Rebuilds one statement token by token. Each variable adds a "?" and a placeholder entry in the
// same step, so the nth entry belongs to the nth mark; a variable used twice gets two entries.
TPlannedStep translate(const Range &tokens, TSqlDialect dialect)
{
    TPlannedStep step;
    QString sql;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token &t = tokens[i];
        switch (t.kind) {
        case Token::Placeholder:
            step.placeholders.push_back({TPlaceholder::Variable, NormalizedVariableName(t.text), t.text});
            sql += u'?';
            break;
        case Token::Assign:
            throw EOracleError(QStringLiteral("PL/SQL assignments are not supported on this database"));
        case Token::Comment: // Qt's own placeholder scan does not know comments
            sql += u' ';
            break;
        case Token::Word:
            // Matches only a word, a dot and a member that touch one another; with blanks between
            // them the tokens are copied as they stand.
            if (i + 2 < tokens.size() && tokens[i + 1].kind == Token::Dot) {
                const Token &member = tokens[i + 2];
                if (isKeyword(member, "nextval")) {
                    if (dialect == TSqlDialect::PostgreSQL) {
                        sql += QStringLiteral("nextval('%1')").arg(t.text);
                    } else {
                        // The sequence value takes a positional mark like a variable. "values
                        // (S.nextval, :id)" becomes "values (?, ?)" with the entries S and :ID in
                        // that order.
                        step.placeholders.push_back({TPlaceholder::SequenceValue, t.text, t.text});
                        sql += u'?';
                    }
                    // Skips the dot and the member; the loop's own increment then passes the
                    // sequence name.
                    i += 2;
                    break;
                }
                if (isKeyword(member, "currval"))
                    throw EOracleError(QStringLiteral("%1.currval is not supported on this database").arg(t.text));
            }
            sql += t.text;
            break;
        default:
            sql += t.text;
        }
    }
    step.text = sql.trimmed();
    return step;
}

// Expects tokens whose first significant one is "begin", as PlanStatement has checked. It settles
// where the block ends before it plans the statements in between.
TStatementPlan planBlock(const Range &tokens, TSqlDialect dialect)
{
    TStatementPlan plan;
    plan.block = true;
    std::vector<Range> statements = splitStatements(tokens);
    // The first statement starts with "begin"; take it off.
    Range &first = statements.front();
    // Leading blanks and comments go together with the keyword. The search always finds a token,
    // because "begin" stands before the first semicolon.
    auto begin = std::find_if(first.begin(), first.end(), [](const Token &t) { return !isBlank(t); });
    first.erase(first.begin(), begin + 1);

    std::size_t end = statements.size();
    // Drops what follows the last semicolon if it is blank, so "end" and "end;" are both accepted.
    while (end > 0 && isEmpty(statements[end - 1]))
        --end;
    if (end == 0)
        throw EOracleError(QStringLiteral("The block has no end"));
    const Range &last = statements[end - 1];
    const Token *endWord = firstSignificant(last);
    // endWord is not null, as the loop above stopped at a range that is not empty. "end" must be
    // the only word there: a last statement without its semicolon, as in "delete from t end;", is
    // refused.
    if (!isKeyword(*endWord, "end") || std::count_if(last.begin(), last.end(), [](const Token &t) { return !isBlank(t); }) != 1)
        throw EOracleError(QStringLiteral("The block does not end with \"end;\""));

    // Stops before the range that holds "end". For "begin delete from t; commit; end;" end is 3,
    // and the ranges 0 and 1 become a statement and a commit.
    for (std::size_t s = 0; s + 1 < end; ++s) {
        const Range &statement = statements[s];
        const Token *head = firstSignificant(statement);
        // A stray semicolon and PL/SQL's "null;" do nothing, so they make no step; a plan may thus
        // have none at all.
        if (!head || isKeyword(*head, "null"))
            continue;
        if (isKeyword(*head, "commit")) {
            plan.steps.push_back({TPlannedStep::Commit, {}, {}, false});
        } else if (isKeyword(*head, "rollback")) {
            plan.steps.push_back({TPlannedStep::Rollback, {}, {}, false});
        } else if (isKeyword(*head, "insert") || isKeyword(*head, "update") || isKeyword(*head, "delete")) {
            plan.steps.push_back(translate(statement, dialect));
        } else {
            throw EOracleError(QStringLiteral("\"%1\" is not supported inside a block on this database").arg(head->text));
        }
    }
    return plan;
}

} // namespace

QString NormalizedVariableName(const QString &name)
{
    // Gives the same result for "id", ":id" and " :ID ", namely ":ID", so applying it twice
    // changes nothing.
    const QString upper = name.trimmed().toUpper();
    return upper.startsWith(u':') ? upper : u':' + upper;
}

TStatementPlan PlanStatement(const QString &text, TSqlDialect dialect)
{
    const std::vector<Token> tokens = tokenize(text);
    // A block stays one step here too, with block left false. The tokens serve only to find the
    // variables, yet unterminated quotes or comments still raise.
    if (dialect == TSqlDialect::Oracle) {
        TPlannedStep step;
        step.text = text;
        step.namedBinding = true;
        for (const Token &t : tokens)
            if (t.kind == Token::Placeholder)
                step.placeholders.push_back({TPlaceholder::Variable, NormalizedVariableName(t.text), t.text});
        return {false, {step}};
    }

    const Token *head = firstSignificant(tokens);
    if (!head)
        throw EOracleError(QStringLiteral("The statement is empty"));
    // Tested before "begin", because a block with declarations would otherwise pass for a plain
    // statement.
    if (isKeyword(*head, "declare"))
        throw EOracleError(QStringLiteral("Declarations in a block are not supported on this database"));
    if (isKeyword(*head, "begin"))
        return planBlock(tokens, dialect);

    std::vector<Range> statements = splitStatements(tokens);
    // A closing semicolon leaves only an empty range and is accepted; it is not part of the text
    // that is sent.
    for (std::size_t s = 1; s < statements.size(); ++s)
        if (!isEmpty(statements[s]))
            throw EOracleError(QStringLiteral("Several statements outside a block are not supported on this database"));
    return {false, {translate(statements.front(), dialect)}};
}
