// The whole receive path: reply frames written by a peer on a real loopback
// connection into the data module's listening socket, each frame in two pieces,
// read, decoded and stored by the program's own objects into a real SQLite file.
// After each frame the flags and the rows added must be those that its date and
// its case flags ask for. Runs under an X server with a tray host, in a network
// namespace of its own (port 51).

#include "fuzzcheck.h"

#include "exchange/ModuleMark.h"
#include "exchange/StoreCases.h"
#include "platform/ui/application.h"
#include "scratchdatabase.h"
#include "support/program.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSystemTrayIcon>
#include <QTcpSocket>

#include <array>
#include <cstdlib>
#include <cstring>
#include <set>

namespace {

TApplication *application;
ScratchDatabase *database;
Program *program;
QTcpSocket *module;
std::set<int> metersWithLatestRow;

// At the run's end, while Qt's own globals (the database connections) still exist.
void tearDown()
{
    delete module;
    delete program;
    delete database;
    delete application;
}

bool runUntil(const std::function<bool()> &done, int milliseconds = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The rows of CurrentData, CURRENTDATA35S, ResetForDay and ResetForMonth.
std::array<int, 4> rowCounts()
{
    const QVariantList counts = database->Rows(QStringLiteral(
        "SELECT (SELECT COUNT(*) FROM CurrentData), (SELECT COUNT(*) FROM CURRENTDATA35S), "
        "(SELECT COUNT(*) FROM ResetForDay), (SELECT COUNT(*) FROM ResetForMonth)")).value(0);
    FUZZ_CHECK(counts.size() == 4);
    return {counts[0].toInt(), counts[1].toInt(), counts[2].toInt(), counts[3].toInt()};
}

// Writes the bytes and lets the program run until it has read every whole frame.
void send(const QByteArray &bytes, int waiting)
{
    module->write(bytes);
    module->flush();
    FUZZ_CHECK(runUntil([waiting] {
        return module->bytesToWrite() == 0 && DM->ServerSocket->ActiveConnections() == 1
            && DM->ServerSocket->Connection(0)->ReceiveLength() == waiting;
    }));
}

bool validDateTime(const TPacket &frame)
{
    using namespace PacketField;
    return QDate::isValid(frame.S8(Year) + 1900, frame.S8(Month), frame.S8(Day)) && frame.S8(Hour) >= 0
        && frame.S8(Hour) <= 23 && frame.S8(Minute) >= 0 && frame.S8(Minute) <= 59 && frame.S8(Second) >= 0
        && frame.S8(Second) <= 59;
}

void checkFrame(const TPacket &frame, int split)
{
    // The supervisor's reconnect and logon would clear these within seconds.
    FormMain->LinkFault = 0;
    FormMain->DbFault = 0;
    const std::array<int, 4> before = rowCounts();

    const QByteArray bytes(reinterpret_cast<const char *>(frame.Bytes), PacketSize);
    if (split > 0)
        send(bytes.left(split), split);
    send(bytes.mid(split), 0);

    const std::array<int, 4> after = rowCounts();
    if (!validDateTime(frame)) {
        FUZZ_CHECK(FormMain->LinkFault == 1 && FormMain->NoValidReply == 1);
        FUZZ_CHECK(after == before);
        return;
    }
    FUZZ_CHECK(FormMain->LinkFault == 0 && FormMain->NoValidReply == 0);

    const TStoreCases cases = StoreCasesFor(frame.S8(PacketField::DayFlag), frame.S8(PacketField::MonthFlag));
    const int meter = frame.U8(PacketField::MeterNo);
    const bool newLatestRow = cases.CurrentReading && !metersWithLatestRow.count(meter);
    const std::array<int, 4> asked{before[0] + cases.CurrentReading + cases.NoDataMark, before[1] + newLatestRow,
                                   before[2] + cases.DayTotal, before[3] + cases.MonthTotal};
    if (FormMain->DbFault == 0) {
        FUZZ_CHECK(after == asked);
    } else {
        // A write that failed leaves out its row, and nothing else is added.
        FUZZ_CHECK(cases.CurrentReading || cases.NoDataMark || cases.DayTotal || cases.MonthTotal);
        for (size_t i = 0; i < after.size(); ++i)
            FUZZ_CHECK(after[i] >= before[i] && after[i] <= asked[i]);
    }
    if (after[1] > before[1])
        metersWithLatestRow.insert(meter);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    application = new TApplication(*argc, *argv);
    FUZZ_CHECK(runUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }));
    database = new ScratchDatabase(ScratchDatabase::SQLite, QList<int>{7, 12});
    program = new Program();
    FormMain->DbName = database->Alias;
    FormMain->DbUser = database->User;
    FormMain->DbPassword = database->Password;
    FUZZ_CHECK(FormMain->ConnectDatabase() && FormMain->DbConnected == 1);

    DM->ServerSocket->OnClientConnect = [](TObject *, TCustomWinSocket *socket) { MarkFromModule(socket); };
    DM->ServerSocket->SetPort(51);
    DM->ServerSocket->SetActive(true);
    module = new QTcpSocket;
    module->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    module->connectToHost(QHostAddress::LocalHost, 51);
    FUZZ_CHECK(runUntil([] {
        return module->state() == QAbstractSocket::ConnectedState && DM->ServerSocket->ActiveConnections() == 1
            && IsFromModule(DM->ServerSocket->Connection(0));
    }));
    FormMain->LinkOpen = 1;
    std::atexit(tearDown);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The first byte tells where each frame is cut in two; then whole frames.
    if (size < 1 + PacketSize)
        return 0;
    const int split = data[0] % PacketSize;
    for (size_t at = 1; at + PacketSize <= size; at += PacketSize) {
        TPacket frame;
        std::memcpy(frame.Bytes, data + at, PacketSize);
        checkFrame(frame, split);
    }
    return 0;
}
