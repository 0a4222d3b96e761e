// The whole receive path: a stream of bytes written by a peer on a real loopback
// connection into the data module's listening socket, in pieces, read, decoded
// and stored by the program's own objects into a real SQLite file. After each
// piece the frames read must be those that a plain model of the stream reads,
// with the bytes left waiting, the flags and the rows that their dates and case
// flags ask for. Runs under an X server with a tray host, in a network namespace
// of its own (port 51).

#include "fuzzcheck.h"
#include "reference.h"

#include "platform/ui/application.h"
#include "shell/ModuleMark.h"
#include "wire/StoreCases.h"
#include "scratchdatabase.h"
#include "support/peerqueue.h"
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
ReferenceStream stream;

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

// Writes the bytes and lets the program run until it has read them, leaving the
// given number waiting. It holds every byte that came by then: none waits in the
// system for a read event.
void send(const QByteArray &bytes, int waiting)
{
    module->write(bytes);
    module->flush();
    FUZZ_CHECK(runUntil([waiting] {
        if (module->bytesToWrite() != 0 || UnsentBytes(*module) != 0 || DM->ServerSocket->ActiveConnections() != 1)
            return false;
        TCustomWinSocket *connection = DM->ServerSocket->Connection(0);
        return connection->ReceiveLength() == waiting && connection->PeekBuf(0).size() == size_t(waiting);
    }));
}

bool validDateTime(const TPacket &frame)
{
    using namespace PacketField;
    return QDate::isValid(frame.S8(Year) + 1900, frame.S8(Month), frame.S8(Day)) && frame.S8(Hour) >= 0
        && frame.S8(Hour) <= 23 && frame.S8(Minute) >= 0 && frame.S8(Minute) <= 59 && frame.S8(Second) >= 0
        && frame.S8(Second) <= 59;
}

// The meters that have a row of latest values.
std::set<int> metersWithLatestRow()
{
    std::set<int> meters;
    for (const QVariantList &r : database->Rows(QStringLiteral("SELECT IDCURRENT FROM CURRENTDATA35S")))
        meters.insert(r.value(0).toInt());
    return meters;
}

// One piece of the stream: the frames that the reference reads of it must be the
// ones the program reads, with their flags and rows.
void checkPiece(const QByteArray &piece)
{
    // The supervisor's reconnect and logon would clear these within seconds.
    FormMain->LinkFault = 0;
    FormMain->DbFault = 0;
    const std::array<int, 4> before = rowCounts();
    std::set<int> latest = metersWithLatestRow();
    const std::uint8_t noValidReplyBefore = FormMain->NoValidReply;

    const auto decodes = [](const QByteArray &bytes) {
        TPacket frame;
        std::memcpy(frame.Bytes, bytes.constData(), PacketSize);
        return validDateTime(frame);
    };
    const std::vector<ReferenceStream::Frame> frames = stream.Arrive(piece, decodes);
    send(piece, static_cast<int>(stream.Waiting()));

    // A frame that does not decode closes the gate for the rest of the piece.
    bool linkFault = false, anyStored = false;
    std::array<int, 4> asked = before;
    for (const ReferenceStream::Frame &f : frames) {
        if (!f.decoded) {
            linkFault = true;
            continue;
        }
        if (linkFault)
            continue;
        TPacket frame;
        std::memcpy(frame.Bytes, f.bytes.constData(), PacketSize);
        const TStoreCases cases = StoreCasesFor(frame.S8(PacketField::DayFlag), frame.S8(PacketField::MonthFlag));
        const int meter = frame.U8(PacketField::MeterNo);
        asked[0] += cases.CurrentReading + cases.NoDataMark;
        asked[1] += cases.CurrentReading && latest.insert(meter).second;
        asked[2] += cases.DayTotal;
        asked[3] += cases.MonthTotal;
        anyStored = anyStored || cases.CurrentReading || cases.NoDataMark || cases.DayTotal || cases.MonthTotal;
    }
    FUZZ_CHECK(FormMain->LinkFault == (linkFault ? 1 : 0));
    const std::uint8_t noValidReply = frames.empty() ? noValidReplyBefore : (frames.back().decoded ? 0 : 1);
    FUZZ_CHECK(FormMain->NoValidReply == noValidReply);

    const std::array<int, 4> after = rowCounts();
    if (FormMain->DbFault == 0) {
        FUZZ_CHECK(after == asked);
    } else {
        // A write that failed leaves out its row, and the gate then drops the rest.
        FUZZ_CHECK(anyStored);
        for (size_t i = 0; i < after.size(); ++i)
            FUZZ_CHECK(after[i] >= before[i] && after[i] <= asked[i]);
    }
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
    // The first byte tells where each 32 bytes of the stream are cut in two; the
    // rest is the stream, which goes on from the input before.
    if (size < 2)
        return 0;
    const int split = data[0] % PacketSize;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
    for (qsizetype at = 0; at < bytes.size(); at += PacketSize) {
        if (split > 0)
            checkPiece(bytes.mid(at, split));
        if (at + split < bytes.size())
            checkPiece(bytes.mid(at + split, PacketSize - split));
    }
    return 0;
}
