#pragma once
// Watches the collector's event log as lines are added: each stored item is one
// line, written right after its commit, so the moment a line appears is the moment
// its reply was committed.

#include <QString>

#include <functional>
#include <vector>

class LogWatch
{
public:
    // Watches the main window's log; FormMain must exist.
    LogWatch();
    ~LogWatch();
    LogWatch(const LogWatch &) = delete;
    LogWatch &operator=(const LogWatch &) = delete;

    long long Stored() const { return m_stored; }
    long long Failed() const { return m_failed; }
    QString LastFailure() const { return m_lastFailure; }

    // The times of the first stored lines, up to the capacity, by SteadySeconds().
    void KeepTimes(std::size_t capacity) { m_times.reserve(capacity); m_capacity = capacity; }
    const std::vector<double> &Times() const { return m_times; }

    // Called after each stored line, with the count so far.
    std::function<void(long long)> OnStored;

private:
    void added(const QString &line);

    long long m_stored = 0;
    long long m_failed = 0;
    QString m_lastFailure;
    std::size_t m_capacity = 0;
    std::vector<double> m_times;
};
