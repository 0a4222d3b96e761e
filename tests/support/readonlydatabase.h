#pragma once
// Makes a scratch database refuse writes to the sessions that open it from now on,
// until End(): an SQLite file under a read-only bind mount, in a mount namespace of
// this thread's own (file modes do not stop root, and the tests may run as root), or
// a PostgreSQL database whose new sessions start read-only. A session opened
// meanwhile stays unable to write after End(), as SQLite's read-only open of a file
// stays read-only when the file becomes writable. Linux only.

#include "scratchdatabase.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>

class ReadOnlyDatabase
{
public:
    explicit ReadOnlyDatabase(const ScratchDatabase &db) : m_db(db)
    {
        if (db.backend() == ScratchDatabase::PostgreSQL) {
            Error = Postgres(QStringLiteral("on"));
        } else {
            m_file = QFile::encodeName(db.Alias.mid(int(std::strlen("sqlite:"))));
            Error = Mount();
        }
        m_active = Error.isEmpty();
    }
    ~ReadOnlyDatabase() { End(); }
    ReadOnlyDatabase(const ReadOnlyDatabase &) = delete;
    ReadOnlyDatabase &operator=(const ReadOnlyDatabase &) = delete;

    QString Error; // why the database could not be made read-only

    // Returns why the database could not be made writable again.
    QString End()
    {
        if (!m_active)
            return {};
        m_active = false;
        if (m_db.backend() == ScratchDatabase::PostgreSQL)
            return Postgres(QString());
        return umount2(m_file.constData(), MNT_DETACH) == 0 ? QString() : SystemError("unmount");
    }

private:
    static QString SystemError(const char *what) { return QStringLiteral("%1: %2").arg(what, strerror(errno)); }

    QString Mount()
    {
        static bool ownNamespace = false;
        if (!ownNamespace) {
            if (unshare(CLONE_NEWNS) != 0)
                return SystemError("unshare(CLONE_NEWNS)");
            // Mounts made from now on stay in this namespace.
            if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                return SystemError("making the mounts private");
            ownNamespace = true;
        }
        if (mount(m_file.constData(), m_file.constData(), nullptr, MS_BIND, nullptr) != 0)
            return SystemError("bind mount");
        if (mount(nullptr, m_file.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            const QString error = SystemError("read-only remount");
            umount2(m_file.constData(), MNT_DETACH);
            return error;
        }
        return {};
    }

    // The session that changes the setting may itself start read-only.
    QString Postgres(const QString &on)
    {
        const QString name = m_db.Value(QStringLiteral("select current_database()")).toString();
        const QString change = on.isEmpty() ? QStringLiteral("reset default_transaction_read_only")
                                             : QStringLiteral("set default_transaction_read_only = ") + on;
        try {
            m_db.Rows(QStringLiteral("begin read write; alter database %1 %2; commit").arg(name, change));
        } catch (const EOracleError &e) {
            return e.Message;
        }
        return {};
    }

    const ScratchDatabase &m_db;
    QByteArray m_file;
    bool m_active = false;
};
