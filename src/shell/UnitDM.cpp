#include "shell/UnitDM.h"

TDM *DM = nullptr;

namespace {
const QString k15Blanks = QString(15, u' ');

template <class Statement>
Statement *statement(TComponent *owner, TOracleSession *session, const QStringList &sql)
{
    auto *s = new Statement(owner);
    s->Session = session;
    s->SQL = sql;
    return s;
}
} // namespace

TDM::TDM(TComponent *Owner) : TDataModule(Owner)
{
    createSession();
    createSelects();
    createWrites();
    OpenDialogReportFile = new TOpenDialog(this);
    createLink();
    createTimers();
    createLatestRowStatements();
}

TDM::~TDM() = default;

void TDM::createSession()
{
    OracleSession1 = new TOracleSession(this);
    OracleSession1->RollbackOnDisconnect = false;
    OracleSession1->Preferences.ConvertCRLF = true;
    OracleSession1->Preferences.TrimStringFields = true;
    OracleSession1->Preferences.ZeroDateIsNull = true;
}

void TDM::createSelects()
{
    // The history is opened on a meter number no row carries: the table is opened
    // without fetching any of its rows.
    ODS_CurrentData_Sel = statement<TOracleDataSet>(
        this, OracleSession1, {QStringLiteral("Select * from CurrentData  where NTIRV = -1"), QString(), QString()});
    ODS_CurrentData_Ins = statement<TOracleDataSet>(
        this, OracleSession1,
        {QStringLiteral("begin"),
         QStringLiteral("Insert into  CurrentData (IDCurrent,NTIRV, CurrentReset , "),
         QStringLiteral("\t\t\t\tResetFromBeginningOfDay, "),
         QStringLiteral("\t\t\t\tResetFromBeginningOfMonth,"),
         QStringLiteral("\t\t\t       DateCurrent ,    Notes) values "),
         QStringLiteral("\t\t(SEQCurrentData.nextval,"),
         QStringLiteral("\t\t:NTIRV, :CurrentReset , "),
         QStringLiteral("\t\t:ResetFromBeginningOfDay, "),
         QStringLiteral("\t\t:ResetFromBeginningOfMonth,"),
         QStringLiteral("\t       :DateCurrent ,   :Stn);"),
         QStringLiteral("commit;"),
         QStringLiteral("end;"),
         k15Blanks});
    ODS_CurrentData_Ins->DeclareVariable(QStringLiteral(":CURRENTRESET"), otFloat);
    ODS_CurrentData_Ins->DeclareVariable(QStringLiteral(":RESETFROMBEGINNINGOFDAY"), otFloat);
    ODS_CurrentData_Ins->DeclareVariable(QStringLiteral(":RESETFROMBEGINNINGOFMONTH"), otFloat);
    ODS_CurrentData_Ins->DeclareVariable(QStringLiteral(":DATECURRENT"), otDate);
    ODS_CurrentData_Ins->DeclareVariable(QStringLiteral(":NTIRV"), otInteger);
    ODS_CurrentData_Ins->DeclareVariable(QStringLiteral(":STN"), otString);

    ODS_ResetForDay = statement<TOracleDataSet>(this, OracleSession1, {QStringLiteral("Select * from ResetForDay")});
    ODS_ResetForMonth =
        statement<TOracleDataSet>(this, OracleSession1, {QStringLiteral("Select * from ResetForMonth")});
}

void TDM::createWrites()
{
    ODS_ResetForDay_Ins = statement<TOracleDataSet>(
        this, OracleSession1,
        {QStringLiteral("begin"),
         QStringLiteral("Insert into  ResetForDay (IDDay,NTIRV,ResetForTheDay,Date1 ) values "),
         QStringLiteral("\t\t(SEQResetForDay.nextval, :NTIRV, :ResetForTheDay, :Date1);"),
         QStringLiteral("commit;"),
         QStringLiteral("end;"),
         k15Blanks});
    ODS_ResetForDay_Ins->DeclareVariable(QStringLiteral(":RESETFORTHEDAY"), otString);
    ODS_ResetForDay_Ins->DeclareVariable(QStringLiteral(":DATE1"), otDate);
    ODS_ResetForDay_Ins->DeclareVariable(QStringLiteral(":NTIRV"), otInteger);

    ODS_ResetForMonth_Ins = statement<TOracleDataSet>(
        this, OracleSession1,
        {QStringLiteral("begin"),
         QStringLiteral("Insert into  ResetForMonth (IDMonth, NTIRV, ResetForTheMonth, Date1 ) values "),
         QStringLiteral("\t\t(SEQResetForMonth.nextval, :NTIRV, :ResetForTheMonth, :Date1);"),
         QStringLiteral("commit;"),
         QStringLiteral("end;"),
         k15Blanks,
         QString(),
         k15Blanks});
    ODS_ResetForMonth_Ins->DeclareVariable(QStringLiteral(":RESETFORTHEMONTH"), otString);
    ODS_ResetForMonth_Ins->DeclareVariable(QStringLiteral(":DATE1"), otDate);
    ODS_ResetForMonth_Ins->DeclareVariable(QStringLiteral(":NTIRV"), otInteger);

    ODS_TIRV = statement<TOracleDataSet>(this, OracleSession1, {QStringLiteral("Select * from TIRV")});
}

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

void TDM::createTimers()
{
    TimerConnect = new TTimer(this);
    TimerConnect->SetInterval(3000);
    TimerConnect->OnTimer = Handler(this, &TDM::TimerConnectTimer);

    TimerStopora = new TTimer(this);
    TimerStopora->SetInterval(600000);
    TimerStopora->OnTimer = Handler(this, &TDM::TimerStoporaTimer);
}

void TDM::createLatestRowStatements()
{
    OracleQueryInsert = statement<TOracleQuery>(
        this, OracleSession1,
        {QStringLiteral("begin"),
         QString(),
         QStringLiteral("Insert INTO CURRENTDATA35S (IDCURRENT,IPTirv,CURRENTRESET,Resetfrombeginningofday,"
                        "Resetfrombeginningofmonth,DATECURRENT)"),
         QStringLiteral("    values (:Var1,:Var2,:Var3,:Var4,:Var5,:Var6);"),
         QStringLiteral("commit;"),
         QString(),
         QString(),
         QStringLiteral("end;")});
    OracleQueryInsert->DeclareVariable(QStringLiteral(":VAR1"), otInteger);
    OracleQueryInsert->DeclareVariable(QStringLiteral(":VAR2"), otString);
    OracleQueryInsert->DeclareVariable(QStringLiteral(":VAR3"), otFloat);
    OracleQueryInsert->DeclareVariable(QStringLiteral(":VAR4"), otFloat);
    OracleQueryInsert->DeclareVariable(QStringLiteral(":VAR5"), otFloat);
    OracleQueryInsert->DeclareVariable(QStringLiteral(":VAR6"), otDate);

    OracleQueryUpdate = statement<TOracleQuery>(this, OracleSession1,
                                                {QStringLiteral("begin"),
                                                 QStringLiteral("update CURRENTDATA35S set CURRENTRESET = :Var1,"),
                                                 QStringLiteral("      Resetfrombeginningofday = :Var2,"),
                                                 QStringLiteral("      Resetfrombeginningofmonth= :Var3,"),
                                                 QStringLiteral("      DATECURRENT = :Var4"),
                                                 QStringLiteral("      where IDCURRENT = :NTIRV; "),
                                                 QStringLiteral("commit;"),
                                                 QString(),
                                                 QString(),
                                                 QStringLiteral("end;")});
    OracleQueryUpdate->DeclareVariable(QStringLiteral(":VAR1"), otFloat);
    OracleQueryUpdate->DeclareVariable(QStringLiteral(":VAR2"), otFloat);
    OracleQueryUpdate->DeclareVariable(QStringLiteral(":VAR3"), otFloat);
    OracleQueryUpdate->DeclareVariable(QStringLiteral(":VAR4"), otDate);
    OracleQueryUpdate->DeclareVariable(QStringLiteral(":NTIRV"), otInteger);

    OracleDataSet1 = statement<TOracleDataSet>(this, OracleSession1,
                                               {QStringLiteral("Select * from CURRENTDATA35S where IDCurrent=:NTIRV")});
    OracleDataSet1->DeclareVariable(QStringLiteral(":NTIRV"), otInteger);
}
