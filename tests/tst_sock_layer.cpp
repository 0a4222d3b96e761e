// The socket layer over real loopback connections. The test runs in a private
// network namespace, so it binds the program's own ports 50 and 51; peers are
// plain Qt sockets, and resets are real ones (SO_LINGER 0, then abort).

#include "platform/events.h"
#include "platform/net/inetaddress.h"
#include "platform/net/scktcomp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <random>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Drives the server and client socket components through connecting, refusal, reading, sending,
// reset and shutdown, and checks which events come, in what order and with what error code. A
// Recorder bound to a component logs its events and can run a test's own action inside one. Errors
// surface in two ways: as ESocketError thrown to the caller, or, when raised out of an event,
// through the sink that init installs, which collects messages in m_raised. Sockets and peers live
// in one thread, so events arrive only while a QTRY macro or qWait runs the event loop. Tests then
// wait kSettleMs to catch surplus events.
constexpr quint16 kServerPort = 51;
constexpr quint16 kPeerPort = 50;
// No test listens on this port, so a connection to it is refused.
constexpr quint16 kClosedPort = 5999;
// Long enough for any loopback event to have come if it was going to.
constexpr int kSettleMs = 150;

// One event as it arrived. For events other than errors errorEvent is -1 and errorCode 0. The
// socket is a borrowed pointer, used to identify the connection.
struct Recorded
{
    QString kind;
    TCustomWinSocket *socket;
    int errorEvent;
    int errorCode;
};

// Records every event of one component, in order, and lets a test act inside it.
class Recorder
{
public:
    QList<Recorded> events;
    // Actions run inside the event, after it has been recorded. They may be set before or after
    // bind, because the handlers refer to these members and not to copies. An empty one is
    // skipped.
    std::function<void(TCustomWinSocket *)> onConnect, onRead, onDisconnect;
    std::function<void(TCustomWinSocket *, TErrorEvent, int &)> onError;

    // An action can call this from within an event and finds that event already counted.
    int count(const QString &kind) const
    {
        return static_cast<int>(std::count_if(events.begin(), events.end(),
                                              [&](const Recorded &r) { return r.kind == kind; }));
    }
    QStringList kinds() const
    {
        QStringList list;
        for (const Recorded &r : events)
            list << r.kind;
        return list;
    }

    // Has to come before the component is activated, or early events would go unrecorded. The
    // handlers hold a pointer to this recorder, so it must stay in place while the component can
    // still raise events.
    void bind(TServerSocket &server)
    {
        server.OnClientConnect = notify("connect", onConnect);
        server.OnClientRead = notify("read", onRead);
        server.OnClientDisconnect = notify("disconnect", onDisconnect);
        server.OnClientError = error();
    }
    void bind(TClientSocket &client)
    {
        client.OnConnect = notify("connect", onConnect);
        client.OnRead = notify("read", onRead);
        client.OnDisconnect = notify("disconnect", onDisconnect);
        client.OnError = error();
    }

private:
    TSocketNotifyEvent notify(const QString &kind, std::function<void(TCustomWinSocket *)> &action)
    {
        // The kind is captured by value, as the caller's string is a temporary, and the action by
        // reference, so that it is looked up when the event comes.
        return [this, kind, &action](TObject *, TCustomWinSocket *socket) {
            events.append({kind, socket, -1, 0});
            if (action)
                action(socket);
        };
    }
    TSocketErrorEvent error()
    {
        return [this](TObject *, TCustomWinSocket *socket, TErrorEvent kind, int &code) {
            // The code is stored before the action may set it to 0, so a test sees the original
            // error even when the handler clears it.
            events.append({QStringLiteral("error"), socket, kind, code});
            if (onError)
                onError(socket, kind, code);
        };
    }
};

// The count takes in the entries of the listing itself, so a single result means little. Tests
// compare two calls: the same number before and after means that no socket was left open.
int openDescriptors() { return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).count()); }

// Waits for the handshake, which the system completes from the listen queue. The server component
// has not reported the connection at that point, as its event loop has not run; callers wait for
// the connect event themselves. A failure gives just a warning here and shows up in that later
// wait.
std::unique_ptr<QTcpSocket> connectPeer(quint16 port, const QString &from = QString())
{
    auto peer = std::make_unique<QTcpSocket>();
    if (!from.isEmpty())
        peer->bind(QHostAddress(from), 0);
    peer->connectToHost(QHostAddress::LocalHost, port);
    if (!peer->waitForConnected(5000))
        qWarning() << "peer did not connect:" << peer->errorString();
    return peer;
}

// Lingering switched on with a time of zero makes the close send a reset instead of an orderly
// end. The option has to be set before abort closes the descriptor.
void resetPeer(QTcpSocket &peer)
{
    const linger hard {1, 0};
    ::setsockopt(static_cast<int>(peer.socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    peer.abort();
}

} // namespace

class tst_sock_layer : public QObject
{
    Q_OBJECT

private:
    // Messages of exceptions that came out of an event with no caller to catch them. An
    // ESocketError that a test catches itself does not appear here.
    QStringList m_raised;

    // A listening socket with one accepted connection and the peer that made it.
    struct Accepted
    {
        // Declared first, as the server takes its address when it is constructed; members are also
        // destroyed in reverse order, so the owner goes last.
        TComponent owner {nullptr};
        TServerSocket *server = new TServerSocket(&owner);
        Recorder recorder;
        std::unique_ptr<QTcpSocket> peer;
        TCustomWinSocket *connection = nullptr;
    };
    // The macros in here return from this function alone when they fail. A caller therefore checks
    // QTest::currentTestFailed() before it uses the connection, which may still be null.
    void accept(Accepted &a, const QString &from = QString())
    {
        a.recorder.bind(*a.server);
        a.server->SetPort(kServerPort);
        a.server->SetActive(true);
        a.peer = connectPeer(kServerPort, from);
        // Runs the event loop until the server has taken the connection; after that the first
        // recorded event carries its socket.
        QTRY_COMPARE(a.recorder.count("connect"), 1);
        a.connection = a.recorder.events.first().socket;
    }

    // An outgoing connection established to a plain Qt listener.
    struct Outgoing
    {
        TComponent owner {nullptr};
        TClientSocket *client = new TClientSocket(&owner);
        Recorder recorder;
        QTcpServer listener;
        // Belongs to the listener, as sockets from nextPendingConnection do, so it is not deleted
        // here.
        QTcpSocket *peer = nullptr;
    };
    // Needs the same check of currentTestFailed() in the caller as accept does.
    void establish(Outgoing &o, const QString &address = QStringLiteral("127.0.0.1"))
    {
        // The listener has to be up before the client starts, or the attempt would be refused.
        QVERIFY(o.listener.listen(QHostAddress::LocalHost, kPeerPort));
        o.recorder.bind(*o.client);
        o.client->SetAddress(address);
        o.client->SetPort(kPeerPort);
        o.client->SetActive(true);
        // Activation just starts the attempt. The client counts as active once the connect event
        // has come, not when SetActive returns.
        QVERIFY(!o.client->Active());
        QTRY_COMPARE(o.recorder.count("connect"), 1);
        QVERIFY(o.client->Active());
        // The listener learns of the connection through its own notification, which may come after
        // the client's.
        QTRY_VERIFY(o.listener.hasPendingConnections());
        o.peer = o.listener.nextPendingConnection();
    }

private slots:
    void init()
    {
        m_raised.clear();
        // Replaced before each test function and row, so that messages cannot carry over from one
        // to the next.
        SetEventErrorSink([this](TObject *, Exception &e) { m_raised << e.Message; });
    }
    // The sink holds a pointer to this object, so it is taken out again after each run.
    void cleanup() { SetEventErrorSink(nullptr); }

    void connectRefused_data()
    {
        QTest::addColumn<bool>("handlerClearsCode");
        QTest::newRow("code left") << false;
        QTest::newRow("code cleared") << true;
    }
    void connectRefused()
    {
        QFETCH(bool, handlerClearsCode);
        TComponent owner(nullptr);
        auto *client = new TClientSocket(&owner);
        Recorder recorder;
        // A handler that sets the code to 0 marks the error as dealt with, and nothing is raised
        // afterwards. If the code is left, the error goes on to the sink as an exception.
        recorder.onError = [&](TCustomWinSocket *, TErrorEvent, int &code) {
            if (handlerClearsCode)
                code = 0;
        };
        recorder.bind(*client);
        // Counted after the component exists and before it is activated, so that a difference
        // comes from the attempt alone.
        const int descriptorsBefore = openDescriptors();

        client->SetAddress(QStringLiteral("127.0.0.1"));
        client->SetPort(kClosedPort);
        client->SetActive(true);
        QTRY_COMPARE(recorder.count("error"), 1);
        // The wait above ends at the first error; this one gives a second event the time to show
        // up.
        QTest::qWait(kSettleMs);

        QCOMPARE(recorder.kinds(), QStringList {"error"});
        QCOMPARE(recorder.events[0].errorEvent, int(eeConnect));
        // Holds for both rows, since the recorder stored the code before the handler cleared it.
        QCOMPARE(recorder.events[0].errorCode, ECONNREFUSED);
        QCOMPARE(recorder.events[0].socket, client->Socket());
        QVERIFY(!client->Active());
        QCOMPARE(openDescriptors(), descriptorsBefore);
        const QStringList expected = handlerClearsCode
            ? QStringList()
            : QStringList {QStringLiteral("Asynchronous socket error %1").arg(ECONNREFUSED)};
        QCOMPARE(m_raised, expected);
    }

    void activationRaisesAtOnce_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("empty address") << QString();
        QTest::newRow("not an address") << QStringLiteral("abc");
        // The private network namespace has loopback alone, so the system refuses this address at
        // once instead of starting an attempt.
        QTest::newRow("no route") << QStringLiteral("10.1.2.3");
    }
    void activationRaisesAtOnce()
    {
        QFETCH(QString, address);
        TComponent owner(nullptr);
        auto *client = new TClientSocket(&owner);
        Recorder recorder;
        recorder.bind(*client);
        const int descriptorsBefore = openDescriptors();

        client->SetAddress(address);
        client->SetPort(kPeerPort);
        // These failures are known before any attempt is under way. They go to the caller as an
        // exception, and neither an error event nor a message in the sink may follow.
        QVERIFY_THROWS_EXCEPTION(ESocketError, client->SetActive(true));
        QTest::qWait(kSettleMs);

        QVERIFY(recorder.events.isEmpty());
        QVERIFY(m_raised.isEmpty());
        QVERIFY(!client->Active());
        // The attempt without a route may have opened a socket before it failed; it must be closed
        // by now.
        QCOMPARE(openDescriptors(), descriptorsBefore);
    }

    // Deactivating or reactivating before the attempt has reported: only the
    // latest attempt may report, and nothing stays open behind it.
    void pendingAttempt_data()
    {
        QTest::addColumn<bool>("peerListens");
        QTest::addColumn<bool>("activateAgain");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("accepted, cancelled") << true << false << QStringList();
        QTest::newRow("refused, cancelled") << false << false << QStringList();
        QTest::newRow("accepted, replaced") << true << true << QStringList {"connect"};
        QTest::newRow("refused, replaced") << false << true << QStringList {"error"};
    }
    void pendingAttempt()
    {
        QFETCH(bool, peerListens);
        QFETCH(bool, activateAgain);
        QFETCH(QStringList, events);
        QTcpServer listener;
        if (peerListens)
            QVERIFY(listener.listen(QHostAddress::LocalHost, kPeerPort));
        TComponent owner(nullptr);
        auto *client = new TClientSocket(&owner);
        Recorder recorder;
        // Clears the code so that a refusal stays an event and does not go on to the sink.
        recorder.onError = [](TCustomWinSocket *, TErrorEvent, int &code) { code = 0; };
        recorder.bind(*client);
        // Taken after the listener has opened its socket, which is thereby part of the baseline.
        const int descriptorsBefore = openDescriptors();

        client->SetAddress(QStringLiteral("127.0.0.1"));
        client->SetPort(kPeerPort);
        client->SetActive(true);
        // No event loop has run since the first activation, so that attempt cannot have reported
        // yet. False cancels it; true drops it and starts another.
        client->SetActive(activateAgain);
        QTest::qWait(kSettleMs);

        QCOMPARE(recorder.kinds(), events);
        // Of the four rows just the accepted and replaced one ends up connected.
        QCOMPARE(client->Active(), events.contains("connect"));
        if (peerListens) {
            // Every connection the peer saw but the last one has been closed again.
            QList<QTcpSocket *> seen;
            while (listener.hasPendingConnections())
                seen << listener.nextPendingConnection();
            for (int i = 0; i < seen.size(); ++i) {
                // With the attempt replaced the peer may have seen two connections, and the later
                // one is the one in use. After a cancel none is kept, so each one seen must close.
                const bool kept = client->Active() && i == seen.size() - 1;
                if (!kept)
                    QTRY_COMPARE(seen[i]->state(), QAbstractSocket::UnconnectedState);
            }
        }
        // Our socket and the peer's end of it, for a connection that was kept.
        QCOMPARE(openDescriptors(), descriptorsBefore + (client->Active() ? 2 : 0));
    }

    void settingsWhileConnected_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("raises");
        // The address is given as an IPv4 address in IPv6 notation, the form the connection was
        // made with. Setting what is already in force is allowed while connected.
        QTest::newRow("same address") << QStringLiteral("::ffff:127.0.0.1") << int(kPeerPort) << false;
        // Differs in letter case alone, so it counts as the same address, and the text stored
        // first is kept.
        QTest::newRow("other letter case") << QStringLiteral("::FFFF:127.0.0.1") << int(kPeerPort) << false;
        QTest::newRow("other address") << QStringLiteral("127.0.0.2") << int(kPeerPort) << true;
        // The address passes here, and SetPort is the call that raises.
        QTest::newRow("other port") << QStringLiteral("::ffff:127.0.0.1") << int(kPeerPort + 1) << true;
    }
    void settingsWhileConnected()
    {
        QFETCH(QString, address);
        QFETCH(int, port);
        QFETCH(bool, raises);
        Outgoing o;
        establish(o, QStringLiteral("::ffff:127.0.0.1"));
        if (QTest::currentTestFailed())
            return;

        bool raised = false;
        try {
            // If this raises, SetPort is not reached. Either way the checks below expect the old
            // settings and a connection that was left alone.
            o.client->SetAddress(address);
            o.client->SetPort(port);
        } catch (const ESocketError &) {
            raised = true;
        }
        QTest::qWait(kSettleMs);

        QCOMPARE(raised, raises);
        QCOMPARE(o.client->Address(), QStringLiteral("::ffff:127.0.0.1"));
        QCOMPARE(o.client->Port(), int(kPeerPort));
        QVERIFY(o.client->Active());
        QCOMPARE(o.peer->state(), QAbstractSocket::ConnectedState);
        QCOMPARE(o.recorder.kinds(), QStringList {"connect"});
    }

    void serverSettings()
    {
        TComponent owner(nullptr);
        auto *server = new TServerSocket(&owner);
        server->SetPort(kServerPort);
        server->SetActive(true);
        QVERIFY(server->Active());
        // Activating again and setting the port already in use do nothing. Another port is refused
        // while the socket listens, and the old number stays.
        server->SetActive(true);
        server->SetPort(kServerPort);
        QVERIFY_THROWS_EXCEPTION(ESocketError, server->SetPort(kServerPort + 1));
        QCOMPARE(server->Port(), int(kServerPort));

        auto *second = new TServerSocket(&owner);
        second->SetPort(kServerPort);
        QString refusal;
        try {
            // The port is taken, so bind fails and the caller gets the error at once.
            second->SetActive(true);
        } catch (const ESocketError &e) {
            refusal = e.Message;
        }
        // The text is fixed but for the system's own description of the error: the error number
        // stands in brackets, followed by the name of the call that failed.
        QVERIFY2(refusal.contains(QRegularExpression(QStringLiteral("^Windows socket error: .+ \\(%1\\), on API 'bind'$")
                                                         .arg(EADDRINUSE))),
                 qPrintable(refusal));
        QVERIFY(!second->Active());

        // Deactivating releases the port at once.
        server->SetActive(false);
        // The same component that was refused a moment ago can be activated now, so its failed
        // attempt left nothing in the way.
        second->SetActive(true);
        QVERIFY(second->Active());
    }

    // Out of descriptors, a connection cannot be taken: the server socket says so
    // once, rests instead of failing again and again, and takes the connection
    // once it can.
    void acceptFailureRestsAndTakesTheConnectionLater()
    {
        TComponent owner(nullptr);
        auto *server = new TServerSocket(&owner);
        Recorder recorder;
        recorder.bind(*server);
        server->SetPort(kServerPort);
        server->SetActive(true);
        // A plain descriptor, opened while there is still room. Once the limit is lowered no
        // further socket could be created.
        const int peer = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(peer >= 0);
        rlimit limit {};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &limit) == 0);
        const rlimit full = limit;
        // New descriptors must be numbered below the limit and take the lowest free number. If 0
        // to 9 are in use, dup returns 10; with 10 as the limit the next request finds no number
        // left and fails with EMFILE.
        limit.rlim_cur = static_cast<rlim_t>(::dup(peer)); // the lowest free descriptor
        ::close(static_cast<int>(limit.rlim_cur));
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &limit) == 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(kServerPort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Needs no new descriptor on this side, and the system completes the handshake from the
        // listen queue. It succeeds although the server cannot take the connection yet.
        const bool connected = ::connect(peer, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
        // Long enough for several failed tries, had the server not paused after the first.
        QTest::qWait(400);
        // Results are stored first and checked after the limit has been restored. A failing check
        // returns from the function and would otherwise leave the lowered limit to the tests that
        // follow.
        const QStringList raisedWhileFull = m_raised;
        const int connectsWhileFull = recorder.count("connect");
        ::setrlimit(RLIMIT_NOFILE, &full);

        QVERIFY(connected);
        QCOMPARE(raisedWhileFull, QStringList {QStringLiteral("Asynchronous socket error %1").arg(EMFILE)});
        QCOMPARE(connectsWhileFull, 0);
        // No new connection is made: the one waiting in the listen queue is taken when the server
        // tries again.
        QTRY_COMPARE_WITH_TIMEOUT(recorder.count("connect"), 1, 3000);
        // Still the one message from before, so the later success came without a further error.
        QCOMPARE(m_raised.size(), 1);
        QVERIFY(server->Active());
        ::close(peer);
    }

    // Qt's own reading of an address text is the reference: the same texts are
    // addresses, and the same addresses.
    void addressTextsReadAsQtReadsThem_data()
    {
        QTest::addColumn<QString>("text");
        // Each text doubles as its row name. The numeric ones sit in pairs around the room left
        // for the last part: 16 bits after two parts (65535, 65536), 24 after one (16777215,
        // 16777216) and 32 when it stands alone.
        for (const char *text :
             {"127.0.0.1", " 10.0.0.9 ", "127.000.000.001", "127.1", "127.0.1", "2130706433", "010.0.0.1", "0x7f.0.0.1",
              "0X7F.0xA.0.1", "0b1111111.1", "0b", "0b2", "+1.2.3.4", "1.2.3.04", "08.1.2.3", "0x.1.2.3", "1.2.3.4.", "1..3.4", ".1.2.3", "1.2.3.256",
              "1.2.65535", "1.2.65536", "1.16777215", "1.16777216", "4294967295", "4294967296", "255.255.255.255",
              "0.0.0.0", "-1.2.3.4", "1.2.3.4 5", "1.2.3.4x", "", "   ", "abc", "::ffff:1.2.3.4", "::FFFF:7f00:1",
              "0:0:0:0:0:ffff:1.2.3.4", "::ffff:1.2.3.4%lo", "::ffff:1.2.3.4%", "::%1%lo", "::1", "::", "fe80::1", "::ffff:1.2.3", "[::ffff:1.2.3.4]",
              "1.2.3.4%eth0", "::ffff:256.1.1.1"})
            QTest::newRow(text) << QString::fromLatin1(text);
        // Needs a row of its own, since the loop reads its texts as Latin-1, which has no such
        // letter.
        QTest::newRow("cyrillic") << QStringLiteral("127.0.0.1б");
        QTest::newRow("blanks after a dot") << QStringLiteral("10.0. 0.\t7");
    }
    void addressTextsReadAsQtReadsThem()
    {
        QFETCH(QString, text);
        QHostAddress reference;
        bool referenceIsV4 = false;
        // The flag is set for plain IPv4 addresses and for those written in IPv6 notation. If Qt
        // rejects the text it stays false, and the value does not matter.
        const quint32 expected = reference.setAddress(text.trimmed()) ? reference.toIPv4Address(&referenceIsV4) : 0;
        quint32 address = 0;
        // Gets the text with its outer blanks, while Qt gets it trimmed. To agree,
        // ParseIPv4Address has to ignore them itself.
        const bool isV4 = ParseIPv4Address(text, address);
        QCOMPARE(isV4, referenceIsV4);
        // Goes through IPv4AddressText as well, so reading and writing an address are checked
        // together.
        if (isV4)
            QCOMPARE(IPv4AddressText(address), QHostAddress(expected).toString());
    }

    // Numeric IPv4 texts at random. IPv6 texts are read by the system's parser,
    // which unlike Qt's takes no sign or blank inside a group; the table has the
    // forms that are written.
    void randomAddressTextsReadAsQtReadsThem()
    {
        // A fixed seed gives the same sequence on each run, so a text that fails once can be met
        // again.
        std::mt19937 random(20261220);
        // The dot appears several times to be drawn more often; otherwise few texts would have the
        // three dots of a full address.
        const QByteArray alphabet("0123456789.........xXaAbBfF+- \t");
        for (int n = 0; n < 50000; ++n) {
            QByteArray bytes;
            // From 0 to 19 characters, so the empty text occurs too.
            const int size = static_cast<int>(random() % 20);
            for (int i = 0; i < size; ++i)
                bytes += alphabet[static_cast<int>(random() % alphabet.size())];
            const QString text = QString::fromLatin1(bytes);
            QHostAddress reference;
            bool referenceIsV4 = false;
            const quint32 expected = reference.setAddress(text.trimmed()) ? reference.toIPv4Address(&referenceIsV4) : 0;
            quint32 address = 0;
            const bool isV4 = ParseIPv4Address(text, address);
            // The value is compared only where both sides see an address. On failure the text
            // itself is printed.
            QVERIFY2(isV4 == referenceIsV4 && (!isV4 || address == expected), bytes.constData());
        }
    }

    // Where Qt read only up to a NUL, the whole text counts.
    void aTextWithANulIsNoAddress()
    {
        quint32 address = 0;
        // The literal is split because \0 followed directly by 5 would be read as a single octal
        // escape. The length is given as 9 for the same text: seven characters, the NUL and the 5.
        QVERIFY(!ParseIPv4Address(QString::fromLatin1("1.2.3.4\0" "5", 9), address));
        QVERIFY(!SameIPv4Address(QString::fromLatin1("1.2.3.4\0", 8), QStringLiteral("1.2.3.4")));
    }

    void deactivateServerWithTwoConnections()
    {
        Accepted a;
        accept(a);
        if (QTest::currentTestFailed())
            return;
        // A second connection shows that deactivation goes through the whole list and not just the
        // first entry.
        auto secondPeer = connectPeer(kServerPort);
        QTRY_COMPARE(a.server->ActiveConnections(), 2);

        a.server->SetActive(false);

        QVERIFY(!a.server->Active());
        QCOMPARE(a.server->ActiveConnections(), 0);
        QTRY_COMPARE(a.peer->state(), QAbstractSocket::UnconnectedState);
        QTRY_COMPARE(secondPeer->state(), QAbstractSocket::UnconnectedState);
        QTest::qWait(kSettleMs);
        // Connections closed from this side raise no disconnect event; that event is for an end
        // brought about by the peer.
        QCOMPARE(a.recorder.kinds(), (QStringList {"connect", "connect"}));
        QVERIFY(m_raised.isEmpty());
    }

    void peerEndsConnection_data()
    {
        QTest::addColumn<bool>("outgoing");
        QTest::addColumn<bool>("reset");
        QTest::newRow("accepted, peer closes") << false << false;
        QTest::newRow("accepted, peer resets") << false << true;
        QTest::newRow("outgoing, peer closes") << true << false;
        QTest::newRow("outgoing, peer resets") << true << true;
    }
    // An orderly close arrives as a disconnect event, a reset as an error with eeDisconnect. One
    // end gives one event, never both, and the connection is gone afterwards, whichever side
    // opened it.
    void peerEndsConnection()
    {
        QFETCH(bool, outgoing);
        QFETCH(bool, reset);
        Accepted a;
        Outgoing o;
        QTcpSocket *peer = nullptr;
        Recorder *recorder = nullptr;
        if (outgoing) {
            establish(o);
            peer = o.peer;
            recorder = &o.recorder;
        } else {
            accept(a);
            peer = a.peer.get();
            recorder = &a.recorder;
        }
        if (QTest::currentTestFailed())
            return;

        if (reset)
            resetPeer(*peer);
        else
            peer->disconnectFromHost();
        QTRY_COMPARE(recorder->events.size(), 2);
        QTest::qWait(kSettleMs);

        // Taken after the settling wait, because a further event appended to the list could move
        // its entries and leave the reference dangling.
        const Recorded &last = recorder->events.last();
        QCOMPARE(recorder->events.size(), 2);
        QCOMPARE(last.kind, reset ? QStringLiteral("error") : QStringLiteral("disconnect"));
        if (reset) {
            QCOMPARE(last.errorEvent, int(eeDisconnect));
            QCOMPARE(last.errorCode, ECONNRESET);
            // No handler cleared the code, so the error went on to the sink.
            QCOMPARE(m_raised, QStringList {QStringLiteral("Asynchronous socket error %1").arg(ECONNRESET)});
        } else {
            QVERIFY(m_raised.isEmpty());
        }
        if (outgoing)
            QVERIFY(!o.client->Active());
        else
            QCOMPARE(a.server->ActiveConnections(), 0);
    }

    // The handler deactivates the listening socket from inside an event of the
    // connection itself: the connection stays usable until the handler returns.
    void serverClosedInsideOwnEvent_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("addressReadable");
        QTest::newRow("connect") << QStringLiteral("connect") << true;
        QTest::newRow("read") << QStringLiteral("read") << true;
        QTest::newRow("disconnect") << QStringLiteral("disconnect") << true;
        // By the time of the error event the address can no longer be asked for, unlike in the
        // other three events.
        QTest::newRow("error") << QStringLiteral("error") << false;
    }
    void serverClosedInsideOwnEvent()
    {
        QFETCH(QString, event);
        QFETCH(bool, addressReadable);
        TComponent owner(nullptr);
        auto *server = new TServerSocket(&owner);
        Recorder recorder;
        bool handled = false;
        int mark = 0;
        QString addressInside;
        // The first connection stands by; the second one's event closes the server.
        auto closeServer = [&](TCustomWinSocket *socket) {
            // The recorder logs an event before it runs the action, so inside the second connect
            // event the count is already 2. The first connection's event passes by, and so does
            // anything after the first run.
            if (handled || recorder.count("connect") < 2)
                return;
            handled = true;
            socket->Data = &mark;
            // From here on the connection no longer counts as the server's, but the socket object
            // must last until this handler has returned.
            server->SetActive(false);
            QCOMPARE(server->ActiveConnections(), 0);
            QVERIFY(!socket->Connected());
            char buffer[32];
            // On a closed connection both calls return 0 and raise nothing, so a handler can go on
            // without checking first.
            QCOMPARE(socket->ReceiveBuf(buffer, sizeof buffer), 0);
            QCOMPARE(socket->SendBuf("x", 1), 0);
            if (addressReadable)
                addressInside = socket->RemoteAddress();
            else
                QVERIFY_THROWS_EXCEPTION(ESocketError, socket->RemoteAddress());
            // The caller's own pointer is still there after the close, for a handler that needs it
            // to tidy up.
            QCOMPARE(socket->Data, static_cast<void *>(&mark));
        };
        if (event == "connect")
            recorder.onConnect = closeServer;
        if (event == "read")
            recorder.onRead = closeServer;
        if (event == "disconnect")
            recorder.onDisconnect = closeServer;
        if (event == "error")
            recorder.onError = [&](TCustomWinSocket *socket, TErrorEvent, int &code) {
                // Cleared before the server is closed, so that no message reaches the sink and
                // m_raised can be checked for all four rows.
                code = 0;
                closeServer(socket);
            };
        recorder.bind(*server);
        server->SetPort(kServerPort);
        server->SetActive(true);
        auto bystander = connectPeer(kServerPort);
        QTRY_COMPARE(recorder.count("connect"), 1);
        auto peer = connectPeer(kServerPort);
        QTRY_COMPARE(recorder.count("connect"), 2);
        if (event == "read") {
            peer->write("frame");
            peer->flush();
        }
        if (event == "disconnect")
            peer->disconnectFromHost();
        // This and the two branches above provoke the chosen event on the second connection. For
        // connect there is nothing to do, as it has already come.
        if (event == "error")
            resetPeer(*peer);

        QTRY_VERIFY(handled);
        QTest::qWait(kSettleMs);

        QVERIFY(!server->Active());
        if (addressReadable)
            QCOMPARE(addressInside, QStringLiteral("127.0.0.1"));
        // The connection that had no event of its own is closed along with the server.
        QTRY_COMPARE(bystander->state(), QAbstractSocket::UnconnectedState);
        QTRY_VERIFY(peer->state() == QAbstractSocket::UnconnectedState);
        // The single disconnect is the one the peer caused. Closing the server adds none, neither
        // for this connection nor for the bystander.
        QCOMPARE(recorder.count("disconnect"), event == "disconnect" ? 1 : 0);
        QCOMPARE(recorder.events.last().kind, event);
        QVERIFY(m_raised.isEmpty());
    }

    void readEventsForBytesLeftUnread_data()
    {
        QTest::addColumn<int>("sent");
        QTest::addColumn<int>("readSize");
        QTest::addColumn<QList<int>>("reads");
        // Bytes left behind after a receive bring another read event without new data: 64 bytes
        // are read as 32 and 32.
        QTest::newRow("two frames together") << 64 << 32 << QList<int> {32, 32};
        QTest::newRow("frame and a half") << 48 << 32 << QList<int> {32, 16};
        // A handler that takes nothing is not called again for the same bytes, which would
        // otherwise go round without end.
        QTest::newRow("handler reads nothing") << 64 << 0 << QList<int> {0};
    }
    void readEventsForBytesLeftUnread()
    {
        QFETCH(int, sent);
        QFETCH(int, readSize);
        QFETCH(QList<int>, reads);
        Accepted a;
        QList<int> received;
        QByteArray data;
        a.recorder.onRead = [&](TCustomWinSocket *socket) {
            char buffer[64];
            // The buffer holds 64 bytes, so readSize in the table must not exceed that.
            const int n = socket->ReceiveBuf(buffer, readSize);
            received << n;
            data.append(buffer, n);
        };
        accept(a);
        if (QTest::currentTestFailed())
            return;
        QByteArray frames(sent, Qt::Uninitialized);
        // Each byte holds its own position, so lost, repeated or reordered bytes show up in the
        // comparison.
        for (int i = 0; i < sent; ++i)
            frames[i] = char(i);

        a.peer->write(frames);
        a.peer->flush();
        QTRY_COMPARE(received.size(), reads.size());
        QTest::qWait(kSettleMs);

        QCOMPARE(received, reads);
        QCOMPARE(data, frames.left(data.size()));
        // What the handler left is still there to be received; none of it was dropped.
        QCOMPARE(a.connection->ReceiveLength(), sent - int(data.size()));
        if (readSize == 0) {
            // The bytes wait for new data, which raises the next read event.
            a.peer->write("x", 1);
            a.peer->flush();
            QTRY_COMPARE(received.size(), 2);
            QCOMPARE(a.connection->ReceiveLength(), sent + 1);
        }
    }

    // Looking at the waiting bytes takes none of them; dropping them is taking
    // them, with the next read event for what is left, as a receive does.
    void peekAndDiscard_data()
    {
        QTest::addColumn<int>("sent");
        QTest::addColumn<int>("discard"); // at each read event, after the look
        QTest::addColumn<QList<int>>("seen"); // bytes in view at each read event
        QTest::newRow("a frame at a time") << 64 << 32 << QList<int> {64, 32};
        // Asking to drop 32 of 20 bytes drops the 20, and with nothing left no further event
        // comes.
        QTest::newRow("more than waits") << 20 << 32 << QList<int> {20};
        // The first look sees 40 bytes. Dropping none brings no new event until one more byte
        // arrives, and the second look then sees 41.
        QTest::newRow("nothing: new bytes raise the next event") << 40 << 0 << QList<int> {40, 41};
    }
    void peekAndDiscard()
    {
        QFETCH(int, sent);
        QFETCH(int, discard);
        QFETCH(QList<int>, seen);
        Accepted a;
        QByteArray frames(sent, Qt::Uninitialized);
        for (int i = 0; i < sent; ++i)
            frames[i] = char(i);
        QList<int> views;
        qsizetype taken = 0;
        a.recorder.onRead = [&](TCustomWinSocket *socket) {
            // A request for 0 shows the bytes that wait and takes none of them.
            const std::span<const std::uint8_t> view = socket->PeekBuf(0);
            views << int(view.size());
            // The view is cut to what is left of the pattern, since the extra byte sent later in
            // the last row is not part of frames.
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(view.data()), qsizetype(view.size())).left(sent - taken),
                     frames.mid(taken));
            QCOMPARE(socket->ReceiveLength(), int(view.size())); // still waiting
            const int dropped = socket->DiscardBuf(discard);
            // Uses the size held in the view itself and does not touch the bytes, which may be
            // gone after the drop.
            QCOMPARE(dropped, std::min(discard, int(view.size())));
            // Keeps the place in the pattern, so that the next event is compared from there on:
            // after the first 32 of 64 bytes, from byte 32.
            taken += dropped;
        };
        accept(a);
        if (QTest::currentTestFailed())
            return;
        a.peer->write(frames);
        a.peer->flush();
        QTRY_VERIFY(!views.isEmpty());
        // Time for surplus events before the next byte is sent, so that they cannot be taken for
        // the one it causes.
        QTest::qWait(kSettleMs);
        if (discard == 0) {
            a.peer->write("x", 1);
            a.peer->flush();
            QTRY_COMPARE(views.size(), 2);
        }
        QCOMPARE(views, seen);
        QCOMPARE(a.connection->ReceiveLength(), sent + (discard == 0 ? 1 : 0) - int(taken));
    }

    void peekTakesInWhatTheSystemHolds()
    {
        Accepted a;
        QList<int> views;
        a.recorder.onRead = [&](TCustomWinSocket *socket) {
            // The new bytes and the loop outside can bring more read events; just the first one is
            // used.
            if (!views.isEmpty())
                return;
            views << int(socket->PeekBuf(0).size());
            // More bytes reach the system while the event runs.
            a.peer->write(QByteArray(10, 'b'));
            // Flushing hands the bytes to the system directly. The event loop, which would do it
            // otherwise, is held up by this handler.
            a.peer->flush();
            QElapsedTimer waited;
            waited.start();
            // Asks for 5 + 10 = 15 bytes until they are in view. The bytes need a moment to
            // arrive, and the limit of two seconds keeps a failure from hanging the test.
            while (socket->PeekBuf(views.first() + 10).size() < size_t(views.first() + 10) && waited.elapsed() < 2000)
                QThread::msleep(1);
            views << int(socket->PeekBuf(0).size());
        };
        accept(a);
        if (QTest::currentTestFailed())
            return;
        a.peer->write(QByteArray(5, 'a'));
        a.peer->flush();
        QTRY_COMPARE(views.size(), 2);
        QCOMPARE(views, (QList<int> {5, 15}));
        // Looking has taken nothing, neither the first 5 bytes nor the 10 fetched later.
        QCOMPARE(a.connection->ReceiveLength(), 15);
    }

    void peekOnAResetConnectionFailsAsAReceive()
    {
        Accepted a;
        QString message;
        int seen = -1;
        bool errorInsidePeek = false, inPeek = false;
        // Notes whether the error event came during the call to PeekBuf. The code is left as it
        // is, so the call goes on to throw.
        a.recorder.onError = [&](TCustomWinSocket *, TErrorEvent, int &) { errorInsidePeek = inPeek; };
        a.recorder.onRead = [&](TCustomWinSocket *socket) {
            if (seen >= 0)
                return;
            resetPeer(*a.peer);
            QThread::msleep(50); // the reset reaches the system
            inPeek = true;
            try {
                // Three bytes wait and 100 are asked for, so the system has to be asked for more,
                // and that is where the reset shows. The exception leaves seen at -1.
                seen = int(socket->PeekBuf(100).size());
            } catch (const ESocketError &e) {
                message = e.Message;
            }
            inPeek = false;
        };
        accept(a);
        if (QTest::currentTestFailed())
            return;
        a.peer->write("abc", 3);
        a.peer->flush();
        QTRY_VERIFY(!message.isEmpty());
        const QRegularExpression expected(QStringLiteral("^Windows socket error: .+ \\(\\d+\\), on API 'recv'$"));
        QVERIFY2(expected.match(message).hasMatch(), qPrintable(message));
        QCOMPARE(a.recorder.kinds(), (QStringList {"connect", "read", "error"}));
        // The failure counts as one of receiving, and no disconnect event follows it.
        QCOMPARE(a.recorder.events.last().errorEvent, int(eeReceive));
        QVERIFY(errorInsidePeek);
        QTest::qWait(kSettleMs);
        QCOMPARE(a.server->ActiveConnections(), 0);
        // The handler caught the exception itself, so none of it reached the sink.
        QVERIFY(m_raised.isEmpty());
    }

    void sendOnResetConnection_data()
    {
        QTest::addColumn<bool>("outgoing");
        QTest::addColumn<bool>("handlerClearsCode");
        QTest::newRow("outgoing") << true << false;
        QTest::newRow("outgoing, code cleared") << true << true;
        QTest::newRow("accepted") << false << false;
        QTest::newRow("accepted, code cleared") << false << true;
    }
    void sendOnResetConnection()
    {
        QFETCH(bool, outgoing);
        QFETCH(bool, handlerClearsCode);
        Accepted a;
        Outgoing o;
        // Set around the call below, so that the error handler can tell whether it runs inside
        // SendBuf.
        bool inSend = false;
        bool errorInsideSend = false;
        auto onError = [&](TCustomWinSocket *, TErrorEvent, int &code) {
            errorInsideSend = inSend;
            if (handlerClearsCode)
                code = 0;
        };
        a.recorder.onError = onError;
        o.recorder.onError = onError;
        TCustomWinSocket *socket = nullptr;
        QTcpSocket *peer = nullptr;
        Recorder *recorder = nullptr;
        if (outgoing) {
            establish(o);
            socket = o.client->Socket();
            peer = o.peer;
            recorder = &o.recorder;
        } else {
            accept(a);
            socket = a.connection;
            peer = a.peer.get();
            recorder = &a.recorder;
        }
        if (QTest::currentTestFailed())
            return;
        // The event loop does not run between this and the send, so the layer has not reported the
        // reset yet and learns of it through SendBuf.
        resetPeer(*peer);

        QString message;
        inSend = true;
        try {
            socket->SendBuf("request", 7);
        } catch (const ESocketError &e) {
            message = e.Message;
        }
        inSend = false;
        QTest::qWait(kSettleMs);

        QCOMPARE(recorder->kinds(), (QStringList {"connect", "error"}));
        const Recorded &error = recorder->events.last();
        // One error event with eeSend. The reset is not reported a second time as a disconnect,
        // even after the settling wait.
        QCOMPARE(error.errorEvent, int(eeSend));
        QVERIFY(errorInsideSend);
        // Which of the two the system gives depends on whether the reset was already noted on the
        // socket, so either is accepted.
        QVERIFY(error.errorCode == ECONNRESET || error.errorCode == EPIPE);
        if (handlerClearsCode) {
            // With the code cleared the handler has dealt with the error, and SendBuf returns
            // normally.
            QVERIFY(message.isEmpty());
        } else {
            const auto match = QRegularExpression(QStringLiteral("^Windows socket error: .+ \\((\\d+)\\), on API 'send'$"))
                                   .match(message);
            QVERIFY2(match.hasMatch(), qPrintable(message));
            // The exception names the same error number that the event reported.
            QCOMPARE(match.captured(1).toInt(), error.errorCode);
        }
        QVERIFY(m_raised.isEmpty());
        if (outgoing)
            QVERIFY(!o.client->Active());
        else
            QCOMPARE(a.server->ActiveConnections(), 0);
    }

    void sendBeforeConnected()
    {
        TComponent owner(nullptr);
        auto *client = new TClientSocket(&owner);
        // With no connection, sending returns 0 quietly, while asking for the peer's address
        // raises.
        QCOMPARE(client->Socket()->SendBuf("x", 1), 0);
        QVERIFY_THROWS_EXCEPTION(ESocketError, client->Socket()->RemoteAddress());
        client->SetAddress(QStringLiteral("127.0.0.1"));
        client->SetPort(kClosedPort);
        client->SetActive(true);
        // An attempt still under way counts as no connection, so nothing is queued for later.
        QCOMPARE(client->Socket()->SendBuf("x", 1), 0);
        // Cancels the attempt before its refusal can be reported.
        client->SetActive(false);
    }

    void peerAddress_data()
    {
        QTest::addColumn<QString>("from");
        QTest::newRow("loopback") << QStringLiteral("127.0.0.1");
        // The whole 127 block is local, so the peer can take this as its source address without
        // any setup.
        QTest::newRow("other address") << QStringLiteral("127.0.0.2");
    }
    void peerAddress()
    {
        QFETCH(QString, from);
        Accepted a;
        accept(a, from);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(a.connection->RemoteAddress(), from);

        Outgoing o;
        // Server and peer ports differ, so this connection can exist beside the accepted one.
        establish(o, QStringLiteral("::ffff:127.0.0.1"));
        if (QTest::currentTestFailed())
            return;
        // The address was set in IPv6 notation, but the peer is reported in the plain dotted form.
        QCOMPARE(o.client->Socket()->RemoteAddress(), QStringLiteral("127.0.0.1"));
    }
};

// Creates a core application without a display; its event loop delivers the socket events.
QTEST_GUILESS_MAIN(tst_sock_layer)
#include "tst_sock_layer.moc"
