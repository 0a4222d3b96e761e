#pragma once
// Non-blocking TCP sockets with the asynchronous socket components' behaviour:
// an outgoing connection (TClientSocket) and a listening socket (TServerSocket)
// whose connections (TServerClientWinSocket) report to the listening socket's
// events. IPv4 only. Every event comes from the event loop and runs through
// InvokeEvent.
//
// Error events carry ErrorCode, the system's own socket error code (errno on
// POSIX, the WSAE codes on Windows). A handler that leaves it non-zero makes the
// layer raise ESocketError "Asynchronous socket error <code>" to the event error
// sink after the handler has returned; setting it to 0 suppresses that. An error
// of the listening socket itself reaches no handler and is raised the same way.
//
// Disconnect events report only a close by the peer; closing a connection or
// deactivating a component raises no event, and once a connection is closed no
// further event of it reaches a handler.
//
// A connection whose event is running stays valid (the object alive, its
// descriptor open, RemoteAddress usable) until that event has returned, also
// when the handler closes it or deactivates its component; its release waits
// until then.

#include "platform/classes.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

class ESocketError : public Exception { using Exception::Exception; };

enum TErrorEvent { eeGeneral = 0, eeSend = 1, eeReceive = 2, eeConnect = 3, eeDisconnect = 4, eeAccept = 5 };

class TClientSocket;
class TServerSocket;
class TCustomWinSocket;

using TSocketNotifyEvent = std::function<void(TObject *Sender, TCustomWinSocket *Socket)>;
using TSocketErrorEvent =
    std::function<void(TObject *Sender, TCustomWinSocket *Socket, TErrorEvent ErrorEvent, int &ErrorCode)>;

class TCustomWinSocket : public TObject
{
public:
    ~TCustomWinSocket() override;
    TCustomWinSocket(const TCustomWinSocket &) = delete;
    TCustomWinSocket &operator=(const TCustomWinSocket &) = delete;

    // The peer's IPv4 address as dotted text; raises ESocketError when the socket
    // is not connected or the peer is gone.
    String RemoteAddress() const;

    // One call each. SendBuf returns the bytes the system took: 0 when it can take
    // nothing now or the connection is not established. ReceiveBuf returns the
    // bytes received, 0 when none are waiting or the connection is closed. A call
    // that fails runs the error event (eeSend / eeReceive) inside the call, closes
    // the connection and then, while ErrorCode is non-zero, raises ESocketError
    // "Windows socket error: <text> (<code>), on API 'send'" (or 'recv').
    int SendBuf(const void *buf, int count);
    int ReceiveBuf(void *buf, int count);
    // Bytes waiting to be received.
    int ReceiveLength() const;
    // The waiting bytes, to look at without taking them: at least count of them
    // when that many are waiting (taken in from the system as ReceiveBuf takes
    // them, and failing as it fails), and any more that the connection already
    // holds. The view holds until the next call on this connection; it is empty
    // when the connection is not established.
    std::span<const std::uint8_t> PeekBuf(int count);
    // Drops up to count waiting bytes, as a receive of them would take them;
    // returns how many were dropped.
    int DiscardBuf(int count);

    // Closes the connection or cancels a pending connect, without an event. A
    // connection of the listening socket is released by it: the object is gone
    // once Close returns, unless one of its events is running.
    void Close();
    bool Connected() const;

    void *Data = nullptr;

protected:
    enum class TSocketEvent { Connect, Read, Disconnect };

    TCustomWinSocket();
    // Takes an accepted, connected descriptor.
    explicit TCustomWinSocket(qintptr descriptor);

    // The component and its handlers for this connection's events.
    virtual TObject *Component() const = 0;
    virtual const TSocketNotifyEvent &Handler(TSocketEvent event) const = 0;
    virtual const TSocketErrorEvent &ErrorHandler() const = 0;
    // The connection is closed and none of its events runs any more.
    virtual void Released() {}

    // Starts a non-blocking connect, abandoning any earlier attempt or connection;
    // raises ESocketError when the system refuses to start it.
    void Connect(quint32 ipv4, quint16 port);

private:
    friend class TClientSocket;
    friend class TServerSocket;

    enum class TState { Closed, Connecting, Connected, Closing };
    struct Notifiers;

    void Event(TSocketEvent event);
    void Error(TErrorEvent errorEvent, int &errorCode);
    void WatchConnect();
    void WatchRead();
    void ConnectDone();
    void Readable();
    void ReadEvent();
    void QueueReread();
    qint64 Pull(int &error);
    // Takes in what the system holds when fewer than count bytes wait; false once
    // a failing receive has been reported (and the connection closed).
    bool Fill(int count);
    void UpdateReadNotifier();
    // Runs one event of this connection; the connection may be released after it.
    void RunEvent(const std::function<void()> &body);
    void NotifiedError(TErrorEvent errorEvent, int errorCode);
    void FailInCall(TErrorEvent errorEvent, int errorCode, const char *api);
    void Abandon();
    void Release();

    std::unique_ptr<Notifiers> m_notifiers;
    qintptr m_descriptor = -1;
    TState m_state = TState::Closed;
    QByteArray m_inbox;
    int m_eventDepth = 0;
    bool m_receivedInEvent = false;
    bool m_readHeld = false; // the read notifier rests until the running event returns
};

class TClientWinSocket : public TCustomWinSocket
{
public:
    explicit TClientWinSocket(TClientSocket *client) : m_client(client) {}

protected:
    TObject *Component() const override;
    const TSocketNotifyEvent &Handler(TSocketEvent event) const override;
    const TSocketErrorEvent &ErrorHandler() const override;

private:
    TClientSocket *m_client;
};

class TServerClientWinSocket : public TCustomWinSocket
{
public:
    TServerClientWinSocket(TServerSocket *server, qintptr descriptor);
    TServerSocket *ServerSocket() const { return m_server; }

protected:
    TObject *Component() const override;
    const TSocketNotifyEvent &Handler(TSocketEvent event) const override;
    const TSocketErrorEvent &ErrorHandler() const override;
    void Released() override;

private:
    TServerSocket *m_server;
};

class TClientSocket : public TComponent
{
public:
    explicit TClientSocket(TComponent *AOwner);
    ~TClientSocket() override;

    // Setting the value the socket has (the address compared without regard to
    // case) does nothing; another value while the socket is active raises
    // ESocketError and keeps the old one.
    String Address() const { return m_address; }
    void SetAddress(const String &value);
    int Port() const { return m_port; }
    void SetPort(int value);

    // Active only once OnConnect has reported the connection. Activating starts a
    // non-blocking connect and returns at once (a pending attempt is replaced);
    // it raises ESocketError at once, with no event, for an empty or unreadable
    // address and for an attempt that the system refuses to start. A failed
    // attempt is reported to OnError alone (eeConnect) and leaves no socket open.
    // Deactivating closes the connection and cancels a pending attempt.
    bool Active() const;
    void SetActive(bool value);

    TCustomWinSocket *Socket() const { return m_socket.get(); }

    TSocketNotifyEvent OnConnect;
    // The peer closed the connection without an error.
    TSocketNotifyEvent OnDisconnect;
    TSocketNotifyEvent OnRead;
    TSocketErrorEvent OnError;

private:
    friend class TClientWinSocket;

    String m_address;
    int m_port = 0;
    std::unique_ptr<TClientWinSocket> m_socket;
};

class TServerSocket : public TComponent
{
public:
    explicit TServerSocket(TComponent *AOwner);
    ~TServerSocket() override;

    int Port() const { return m_port; }
    void SetPort(int value);

    // Activating listens on Port on every local IPv4 address with a queue of 5
    // and is active at once; it raises ESocketError when the port cannot be had.
    // Deactivating closes and releases every connection without disconnect
    // events, then stops listening.
    bool Active() const;
    void SetActive(bool value);

    int ActiveConnections() const;
    TServerClientWinSocket *Connection(int index) const;

    TSocketNotifyEvent OnClientConnect;
    TSocketNotifyEvent OnClientRead;
    TSocketNotifyEvent OnClientDisconnect;
    TSocketErrorEvent OnClientError;

private:
    friend class TServerClientWinSocket;
    class Listener;

    void Accept(qintptr descriptor);
    void ListenerError(int errorCode);
    void Release(TServerClientWinSocket *connection);
    std::vector<TServerClientWinSocket *> LiveConnections() const;

    int m_port = 0;
    Listener *m_listener = nullptr; // ends itself: Listener::Stop
    std::vector<TServerClientWinSocket *> m_connections;
};
