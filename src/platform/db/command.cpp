#include "platform/db/oracle.h"
#include "platform/db/pendingresult.h"

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <iterator>

namespace {

QString failure(const QSqlQuery &query, const QString &text)
{
    return QStringLiteral("%1\nin the statement: %2").arg(query.lastError().text(), text);
}

// The variable of that upper-case name with its colon, or nullptr (const when the
// variables are).
template <typename NamedVariables>
auto *variableNamed(NamedVariables &variables, QStringView normalizedName)
{
    decltype(&variables.front().variable) found = nullptr;
    for (auto &v : variables)
        if (v.name == normalizedName) {
            found = &v.variable;
            break;
        }
    return found;
}

} // namespace

TOracleCommand::TOracleCommand(TComponent *AOwner) : TComponent(AOwner) {}

TOracleCommand::~TOracleCommand()
{
    ReleasePrepared();
    if (m_attached)
        m_attached->Detach(this);
}

void TOracleCommand::DeclareVariable(const String &name, TVariableType type)
{
    const QString normalized = NormalizedVariableName(name);
    if (Variable *declared = variableNamed(m_variables, normalized))
        *declared = {type, {}};
    else
        m_variables.push_back({normalized, {type, {}}});
}

void TOracleCommand::SetVariable(const String &name, int value) { Set(name, value); }
void TOracleCommand::SetVariable(const String &name, float value) { Set(name, value); }
void TOracleCommand::SetVariable(const String &name, TDateTime value) { Set(name, value); }
void TOracleCommand::SetVariable(const String &name, const String &value) { Set(name, value); }

// The variable that a name as the program writes it stands for, matched by its
// upper-case form with the colon; for a name in ASCII that form is made on the stack,
// since values are set a dozen times for every reply stored.
TOracleCommand::Variable *TOracleCommand::FindVariable(const String &name)
{
    const QStringView given = QStringView(name).trimmed();
    char16_t key[64];
    if (given.size() >= qsizetype(std::size(key)) - 1
        || std::any_of(given.begin(), given.end(), [](QChar c) { return c.unicode() >= 0x80; }))
        return variableNamed(m_variables, NormalizedVariableName(name));
    qsizetype size = 0;
    if (!given.startsWith(u':'))
        key[size++] = u':';
    for (const QChar c : given)
        key[size++] = c >= u'a' && c <= u'z' ? char16_t(c.unicode() - u'a' + u'A') : c.unicode();
    return variableNamed(m_variables, QStringView(key, size));
}

void TOracleCommand::Set(const String &name, const TBindValue &value)
{
    Variable *variable = FindVariable(name);
    if (!variable)
        throw EOracleError(QStringLiteral("Variable %1 does not exist").arg(NormalizedVariableName(name)));
    // Checked now so that a value that cannot be bound fails here, not at the run;
    // it is converted when it is bound.
    CheckBindValue(value, variable->type);
    variable->value = value;
}

void TOracleCommand::CloseForLogoff() { ReleasePrepared(); }

void TOracleCommand::ReleasePrepared() { m_prepared.clear(); }

TOracleSession &TOracleCommand::LiveSession()
{
    if (!Session)
        throw EOracleError(QStringLiteral("No session"));
    if (!Session->Connected())
        throw EOracleError(QStringLiteral("Not logged on"));
    if (m_attached != Session) {
        ReleasePrepared();
        if (m_attached)
            m_attached->Detach(this);
        Session->Attach(this);
        m_attached = Session;
    }
    if (m_preparedAt != Session->LogonCount()) {
        ReleasePrepared();
        m_preparedAt = Session->LogonCount();
    }
    return *Session;
}

const TStatementPlan &TOracleCommand::Plan()
{
    TOracleSession &session = LiveSession();
    // Unchanged lines are the lines planned, shared: comparing them costs nothing.
    if (m_planText.isNull() || SQL != m_planLines || session.Dialect() != m_planDialect) {
        const QString text = SQL.join(u'\n');
        if (m_planText.isNull() || text != m_planText || session.Dialect() != m_planDialect) {
            ReleasePrepared();
            m_planText = QString();
            m_plan = PlanStatement(text, session.Dialect());
            m_planText = text;
            m_planDialect = session.Dialect();
        }
        m_planLines = SQL;
    }
    return m_plan;
}

QSqlQuery *TOracleCommand::Run()
{
    const TStatementPlan &plan = Plan();
    if (!Optimize)
        ReleasePrepared();
    if (plan.block) {
        RunBlock(plan);
        return nullptr;
    }
    const TPlannedStep &step = plan.steps.front();
    return &Execute(step, Bindings(step));
}

void TOracleCommand::Fail(const QSqlQuery &query, const QString &text)
{
    m_attached->StatementFailed();
    throw EOracleError(failure(query, text));
}

void TOracleCommand::EndResult(QSqlQuery &query, bool atEnd)
{
    const QSqlError error = query.lastError();
    if (atEnd)
        query.finish();
    else
        GiveBackResult(query);
    if (error.type() != QSqlError::NoError) {
        m_attached->StatementFailed();
        throw EOracleError(QStringLiteral("Fetching the rows failed: %1").arg(error.text()));
    }
}

QSqlQuery &TOracleCommand::Prepared(const QString &text, bool prepare)
{
    std::unique_ptr<QSqlQuery> &slot = m_prepared[text];
    if (!slot) {
        auto query = std::make_unique<QSqlQuery>(m_attached->Database());
        query->setForwardOnly(true);
        if (prepare && !query->prepare(text)) {
            m_prepared.erase(text);
            Fail(*query, text);
        }
        slot = std::move(query);
    }
    return *slot;
}

QVariant TOracleCommand::BindingOf(const TPlaceholder &placeholder, TSqlDialect dialect) const
{
    const Variable *variable = variableNamed(m_variables, placeholder.name);
    if (!variable)
        throw EOracleError(QStringLiteral("Not all variables bound: %1 is not declared").arg(placeholder.spelling));
    return ConvertBindValue(variable->value, variable->type, dialect, m_attached->Preferences);
}

// SQLite has no sequences: each is a table whose AUTOINCREMENT key never hands out a
// number twice, even after its rows are deleted. Only the latest row is kept.
QVariant TOracleCommand::NextSequenceValue(const QString &sequence)
{
    auto steps = m_sequenceSteps.find(sequence);
    if (steps == m_sequenceSteps.end()) {
        const auto step = [](const QString &text) { return TPlannedStep{TPlannedStep::Statement, text, {}, false}; };
        steps = m_sequenceSteps
                    .emplace(sequence, SequenceSteps{step(QStringLiteral("insert into %1 default values").arg(sequence)),
                                                     step(QStringLiteral("delete from %1 where rowid < ?").arg(sequence))})
                    .first;
    }
    QSqlQuery &drawn = Execute(steps->second.draw, {});
    const QVariant value = drawn.lastInsertId();
    drawn.finish();
    Execute(steps->second.trim, {value}).finish();
    return value;
}

std::vector<QVariant> TOracleCommand::Bindings(const TPlannedStep &step)
{
    const TSqlDialect dialect = m_attached->Dialect();
    std::vector<QVariant> values;
    values.reserve(step.placeholders.size());
    for (const TPlaceholder &placeholder : step.placeholders)
        values.push_back(placeholder.kind == TPlaceholder::SequenceValue ? NextSequenceValue(placeholder.name)
                                                                         : BindingOf(placeholder, dialect));
    return values;
}

// On PostgreSQL a statement without values is sent as it stands. Qt's driver runs
// a prepared statement as an EXECUTE, and the server runs the select of an EXECUTE to
// its end, into a store of its own, before it sends the first row: a whole totals
// table at every logon. A select sent as it stands streams its rows, and stops when
// it is cancelled.
QSqlQuery &TOracleCommand::Execute(const TPlannedStep &step, const std::vector<QVariant> &values)
{
    const bool asItStands = values.empty() && m_attached->Dialect() == TSqlDialect::PostgreSQL;
    QSqlQuery &query = Prepared(step.text, !asItStands);
    if (asItStands) {
        if (!query.exec(step.text))
            Fail(query, step.text);
        return query;
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (step.namedBinding)
            query.bindValue(step.placeholders[i].spelling, values[i]);
        else
            query.bindValue(static_cast<int>(i), values[i]);
    }
    if (!query.exec())
        Fail(query, step.text);
    return query;
}

// A block is one transaction up to each commit; a failure undoes what it did since.
// Work after the last commit is committed at the end of the block, so that no
// transaction stays open between calls.
void TOracleCommand::RunBlock(const TStatementPlan &plan)
{
    const std::vector<TPlannedStep> &steps = plan.steps;
    for (std::size_t first = 0; first < steps.size();) {
        std::size_t last = first;
        while (last < steps.size() && steps[last].kind == TPlannedStep::Statement)
            ++last;
        RunWork(steps, first, last, last < steps.size() && steps[last].kind == TPlannedStep::Rollback);
        first = last + 1;
    }
}

// The statements [first, last) and then a commit, or a rollback when undo is set. One
// statement that is committed runs alone, and the server commits it by itself: a
// transaction around it would only add its own two round trips. On SQLite a
// sequence's draw adds statements of its own, so such a statement keeps its
// transaction.
void TOracleCommand::RunWork(const std::vector<TPlannedStep> &steps, std::size_t first, std::size_t last, bool undo)
{
    if (first == last)
        return;
    const auto drawsFromASequence = [](const TPlannedStep &step) {
        return std::any_of(step.placeholders.begin(), step.placeholders.end(),
                           [](const TPlaceholder &p) { return p.kind == TPlaceholder::SequenceValue; });
    };
    if (last - first == 1 && !undo && !drawsFromASequence(steps[first])) {
        Execute(steps[first], Bindings(steps[first])).finish();
        return;
    }

    QSqlDatabase &db = m_attached->Database();
    const auto transactionFailed = [this, &db](const char *what) {
        m_attached->StatementFailed();
        return EOracleError(QStringLiteral("%1 failed: %2").arg(QLatin1String(what), db.lastError().text()));
    };
    if (!db.transaction())
        throw transactionFailed("Starting a transaction");
    try {
        for (std::size_t s = first; s < last; ++s)
            Execute(steps[s], Bindings(steps[s])).finish();
    } catch (const EOracleError &) {
        db.rollback();
        throw;
    }
    if (undo ? !db.rollback() : !db.commit()) {
        const EOracleError error = transactionFailed(undo ? "Rollback" : "Commit");
        db.rollback();
        throw error;
    }
}
