/*
 * Runs a select and walks its rows forward through a window of rows held in memory. Opening fixes
 * the statement and its values; moving past the window, going back to the start or counting may
 * run that same pair again. Places count from the start of the whole result: m_row is the current
 * row's, m_rowsStart that of the window's first row. Variables set while the data set is open
 * therefore take effect at the next opening.
 */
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
    const TStatementPlan &plan = Plan();
    if (plan.block)
        throw EOracleError(QStringLiteral("A block returns no rows to open"));
    // A copy, because the plan belongs to the command and follows SQL, which may change while the
    // data set is open.
    m_select = plan.steps.front();
    m_values = Bindings(m_select);
    QStringList columns;
    // Read before the rest of the state is set: if it raises, m_active is still false and the data
    // set stays closed.
    Rows read = Read(0, &columns);

    m_columns = columns;
    m_fields.clear();
    for (int c = 0; c < columns.size(); ++c)
        m_fields.push_back(std::make_unique<TField>(*this, c));
    m_preferences = Session->Preferences;
    m_rows = std::move(read.rows);
    m_more = read.more;
    m_rowsStart = 0;
    m_row = 0;
    m_eof = m_rows.empty();
    m_active = true;
}

TOracleDataSet::Rows TOracleDataSet::Read(std::size_t from, QStringList *columns)
{
    LiveSession();
    if (!Optimize)
        ReleasePrepared();
    QSqlQuery &query = Execute(m_select, m_values);
    if (!query.isSelect()) {
        query.finish();
        throw EOracleError(QStringLiteral("The statement returns no rows to open"));
    }
    const QSqlRecord record = query.record();
    const int width = record.count();
    if (columns)
        for (int c = 0; c < width; ++c)
            columns->append(record.fieldName(c));
    Rows read;
    const std::size_t wanted = BufferRows();
    bool atEnd = false;
    // Skipped rows are fetched and dropped. With 25 rows a read, moving on from row 24 gives from
    // = 25: rows 0 to 24 are dropped, 25 to 49 kept, and row 50 only sets more.
    for (std::size_t skipped = 0; skipped < from && !atEnd; ++skipped)
        atEnd = !query.next();
    while (!atEnd && read.rows.size() < wanted) {
        atEnd = !query.next();
        if (atEnd)
            break;
        Row row;
        row.reserve(width);
        for (int c = 0; c < width; ++c)
            row.push_back(query.value(c));
        read.rows.push_back(std::move(row));
    }
    // One row further tells whether a move past these rows needs the server again.
    if (!atEnd)
        atEnd = !(read.more = query.next());
    EndResult(query, atEnd);
    return read;
}

void TOracleDataSet::Close()
{
    if (!m_active)
        return;
    m_active = false;
    m_eof = true;
    m_row = 0;
    m_rowsStart = 0;
    m_rows.clear();
    m_more = false;
    m_values.clear();
    m_columns.clear();
    m_fields.clear();
}

void TOracleDataSet::CloseForLogoff()
{
    Close();
    TOracleCommand::CloseForLogoff();
}

// A select's first rows are read as an opening would read them, and the rest is given back.
void TOracleDataSet::ExecSQL()
{
    if (m_active)
        throw EOracleError(QStringLiteral("The data set is open"));
    QSqlQuery *query = Run();
    if (!query)
        return; // a block
    bool atEnd = !query->isSelect();
    // The bound is inclusive to match the extra row that Read fetches: 26 fetches for a buffer of
    // 25.
    for (std::size_t n = 0; n <= BufferRows() && !atEnd; ++n)
        atEnd = !query->next();
    EndResult(*query, atEnd);
}

void TOracleDataSet::First()
{
    if (!m_active)
        throw EOracleError(QStringLiteral("The data set is closed"));
    if (m_rowsStart != 0) {
        Rows read = Read(0);
        m_rows = std::move(read.rows);
        m_more = read.more;
        m_rowsStart = 0;
    }
    m_row = 0;
    m_eof = m_rows.empty();
}

void TOracleDataSet::Next()
{
    if (!m_active)
        throw EOracleError(QStringLiteral("The data set is closed"));
    if (m_eof)
        return;
    // With m_rowsStart 25 and 25 rows held, row 48 steps to 49 in memory, while row 49 needs
    // Read(50).
    if (m_row + 1 < m_rowsStart + m_rows.size()) {
        ++m_row;
        return;
    }
    if (m_more) {
        Rows read = Read(m_row + 1);
        if (!read.rows.empty()) {
            m_rows = std::move(read.rows);
            m_more = read.more;
            // The new window begins at the row moved to, so both places become equal.
            m_rowsStart = ++m_row;
            return;
        }
    }
    // The current row stays the last one read.
    m_more = false;
    m_eof = true;
}

int TOracleDataSet::RecordCount()
{
    if (!m_active)
        return 0;
    // The rows held are the whole result only if they begin at its start and nothing follows them.
    if (m_rowsStart == 0 && !m_more)
        return static_cast<int>(m_rows.size());
    LiveSession();
    QSqlQuery &query = Execute(m_select, m_values);
    int count = 0;
    while (query.next())
        ++count;
    EndResult(query, true);
    return count;
}

TField *TOracleDataSet::FieldByName(const String &name)
{
    // Of columns with the same name, the first is found.
    for (int c = 0; c < m_columns.size(); ++c)
        if (m_columns[c].compare(name, Qt::CaseInsensitive) == 0)
            return m_fields[c].get();
    throw EOracleError(QStringLiteral("Field '%1' not found").arg(name));
}

QVariant TOracleDataSet::Cell(int column) const
{
    // An empty result reads as NULL in its fields. Otherwise m_row lies within the window: row 30
    // with m_rowsStart 25 is index 5.
    if (m_rows.empty())
        return {};
    return m_rows[m_row - m_rowsStart][column];
}
