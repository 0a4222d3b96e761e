/*
 * Builds the data module in its constructor: the session, the objects that run the statements, the
 * sockets and the timers. Each statement object takes its text and variables from Statements.h by
 * component name, so a change of SQL belongs there. The components are created with the module as
 * their owner, which is why the destructor has nothing to delete. Socket and timer events come
 * back to methods of the same module.
 */
#include "shell/UnitDM.h"

#include "shell/Statements.h"

// Null until CreateSingleObjects has run and again after DestroySingleObjects; the supervisor uses
// it without a test.
TDM *DM = nullptr;

namespace {
// The list is built at the first call and lives until the program ends, so the returned reference
// stays valid. A name without an entry throws, which shows a misspelt component while the module
// is being constructed and not at its first use.
const DataModuleStatement &statementText(const char *component)
{
    static const std::vector<DataModuleStatement> all = DataModuleStatements();
    for (const DataModuleStatement &s : all)
        if (qstrcmp(s.component, component) == 0)
            return s;
    throw EInvalidOperation(QStringLiteral("No statement for %1").arg(QLatin1String(component)));
}

// A data set or query of the session with its statement and declared variables.
template <class Statement>
Statement *statement(TComponent *owner, TOracleSession *session, const char *component)
{
    const DataModuleStatement &text = statementText(component);
    auto *s = new Statement(owner);
    s->Session = session;
    s->SQL = text.lines;
    for (const auto &[name, type] : text.variables)
        s->DeclareVariable(name, type);
    return s;
}
} // namespace

// The session must come first: both groups of statements copy the pointer OracleSession1, which
// has no initial value before createSession sets it.
TDM::TDM(TComponent *Owner) : TDataModule(Owner)
{
    createSession();
    createStatements();
    OpenDialogReportFile = new TOpenDialog(this);
    createLink();
    createTimers();
    createLatestRowStatements();
}

TDM::~TDM() = default;

// The logon values are not set here; ConnectDatabase fills them in just before it connects.
void TDM::createSession()
{
    OracleSession1 = new TOracleSession(this);
    OracleSession1->Cursor = TOracleSession::crHourGlass;
    OracleSession1->Preferences.ConvertCRLF = true;
    OracleSession1->Preferences.TrimStringFields = true;
    OracleSession1->Preferences.ZeroDateIsNull = true;
}

void TDM::createStatements()
{
    ODS_CurrentData_Sel = statement<TOracleDataSet>(this, OracleSession1, "ODS_CurrentData_Sel");
    ODS_CurrentData_Ins = statement<TOracleDataSet>(this, OracleSession1, "ODS_CurrentData_Ins");
    ODS_ResetForDay = statement<TOracleDataSet>(this, OracleSession1, "ODS_ResetForDay");
    ODS_ResetForMonth = statement<TOracleDataSet>(this, OracleSession1, "ODS_ResetForMonth");
    ODS_ResetForDay_Ins = statement<TOracleDataSet>(this, OracleSession1, "ODS_ResetForDay_Ins");
    ODS_ResetForMonth_Ins = statement<TOracleDataSet>(this, OracleSession1, "ODS_ResetForMonth_Ins");
    ODS_TIRV = statement<TOracleDataSet>(this, OracleSession1, "ODS_TIRV");
}

// Only creates the sockets and binds their handlers. Ports, address and activation are left to
// OpenLink, so the handlers are in place before a connection can be made.
void TDM::createLink()
{
    ClientSocket = new TClientSocket(this);
    ClientSocket->OnConnect = Handler(this, &TDM::ClientSocketConnect);
    ClientSocket->OnError = Handler(this, &TDM::ClientSocketError);
    ClientSocket->OnDisconnect = Handler(this, &TDM::ClientSocketDisconnect);

    ServerSocket = new TServerSocket(this);
    ServerSocket->OnClientConnect = Handler(this, &TDM::ServerSocketClientConnect);
    ServerSocket->OnClientDisconnect = Handler(this, &TDM::ServerSocketClientDisconnect);
    ServerSocket->OnClientRead = Handler(this, &TDM::ServerSocketClientRead);
    ServerSocket->OnClientError = Handler(this, &TDM::ServerSocketClientError);
}

// The intervals are in milliseconds: 3000 is 3 seconds, and 600000 is 600 seconds or 10 minutes.
// Neither timer is switched off here, unlike Timer1 of the main window.
void TDM::createTimers()
{
    TimerConnect = new TTimer(this);
    TimerConnect->SetInterval(3000);
    TimerConnect->OnTimer = Handler(this, &TDM::TimerConnectTimer);

    TimerStopora = new TTimer(this);
    TimerStopora->SetInterval(600000);
    TimerStopora->OnTimer = Handler(this, &TDM::TimerStoporaTimer);
}

// The look-up is a data set because its row is read back; the insert and the update return no rows
// and are queries.
void TDM::createLatestRowStatements()
{
    OracleQueryInsert = statement<TOracleQuery>(this, OracleSession1, "OracleQueryInsert");
    OracleQueryUpdate = statement<TOracleQuery>(this, OracleSession1, "OracleQueryUpdate");
    OracleDataSet1 = statement<TOracleDataSet>(this, OracleSession1, "OracleDataSet1");
}
