#include "platform/db/oracle.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

TOracleDataSet::TOracleDataSet(TComponent *AOwner) : TOracleCommand(AOwner) {}

TOracleDataSet::~TOracleDataSet() { Close(); }

void TOracleDataSet::SetActive(bool value)
{
    if (value)
        Open();
    else
        Close();
}

void TOracleDataSet::Open()
{
    if (m_active)
        return;
    if (Plan().block)
        throw EOracleError(QStringLiteral("A block returns no rows to open"));
    QSqlQuery *query = Run();
    if (!query->isSelect()) {
        query->finish();
        throw EOracleError(QStringLiteral("The statement returns no rows to open"));
    }
    const QSqlRecord record = query->record();
    QStringList columns;
    for (int c = 0; c < record.count(); ++c)
        columns.append(record.fieldName(c));
    std::vector<std::vector<QVariant>> rows;
    while (query->next()) {
        std::vector<QVariant> row;
        row.reserve(columns.size());
        for (int c = 0; c < record.count(); ++c)
            row.push_back(query->value(c));
        rows.push_back(std::move(row));
    }
    const QSqlError error = query->lastError();
    query->finish();
    if (error.type() != QSqlError::NoError)
        throw EOracleError(QStringLiteral("Fetching the rows failed: %1").arg(error.text()));

    m_columns = columns;
    m_rows = std::move(rows);
    m_fields.clear();
    for (int c = 0; c < columns.size(); ++c)
        m_fields.push_back(std::make_unique<TField>(*this, c));
    m_preferences = Session->Preferences;
    m_row = 0;
    m_eof = m_rows.empty();
    m_active = true;
}

void TOracleDataSet::Close()
{
    if (!m_active)
        return;
    m_active = false;
    m_eof = true;
    m_row = 0;
    m_rows.clear();
    m_columns.clear();
    m_fields.clear();
}

void TOracleDataSet::CloseForLogoff()
{
    Close();
    TOracleCommand::CloseForLogoff();
}

void TOracleDataSet::ExecSQL()
{
    if (m_active)
        throw EOracleError(QStringLiteral("The data set is open"));
    if (QSqlQuery *query = Run())
        query->finish();
}

void TOracleDataSet::First()
{
    if (!m_active)
        throw EOracleError(QStringLiteral("The data set is closed"));
    m_row = 0;
    m_eof = m_rows.empty();
}

void TOracleDataSet::Next()
{
    if (!m_active)
        throw EOracleError(QStringLiteral("The data set is closed"));
    if (m_row + 1 < m_rows.size())
        ++m_row;
    else
        m_eof = true;
}

TField *TOracleDataSet::FieldByName(const String &name)
{
    for (int c = 0; c < m_columns.size(); ++c)
        if (m_columns[c].compare(name, Qt::CaseInsensitive) == 0)
            return m_fields[c].get();
    throw EOracleError(QStringLiteral("Field '%1' not found").arg(name));
}

QVariant TOracleDataSet::Cell(int column) const
{
    if (m_rows.empty())
        return {};
    return m_rows[m_row][column];
}
