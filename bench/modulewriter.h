#pragma once
// The module's side of a benchmark run, on a thread of its own so that its work is
// not counted as the collector's: connects in to the collector's port 51 (or the
// floor's port) and writes the replies of a ReplyStream, keeping at most a window
// of them unstored.

#include <QHostAddress>
#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <vector>

class ModuleWriter : public QThread
{
public:
    struct Phase
    {
        long long replies;
        int window; // replies written and not yet stored, at most
    };
    // What the writer saw of one phase: from its first write to the storing of its last reply.
    struct PhaseResult
    {
        double seconds = 0;
        double processCpu = 0; // the whole process, the writer included
        double writerCpu = 0;
    };

    ModuleWriter(const QHostAddress &address, std::vector<Phase> phases, quint16 port = 51);

    // From the collector's thread, once per stored reply. A count, not a wake-up:
    // waking the writer would cost the collector's thread a system call per reply
    // that the collector itself does not make, so the writer looks at the count.
    void ReplyStored() { m_stored.fetch_add(1, std::memory_order_release); }
    // Lets the writer close its connection and end.
    void Finish() { m_finish.release(); }

    // Valid once Done() is true.
    bool Done() const { return m_done.load(); }
    QString Error() const { return m_error; }
    const std::vector<PhaseResult> &Results() const { return m_results; }
    const std::vector<double> &WriteTimes() const { return m_writeTimes; } // per reply, SteadySeconds()

protected:
    void run() override;

private:
    QHostAddress m_address;
    quint16 m_port;
    std::vector<Phase> m_phases;
    std::atomic<long long> m_stored{0};
    QSemaphore m_finish;
    std::atomic<bool> m_done{false};
    QString m_error;
    std::vector<PhaseResult> m_results;
    std::vector<double> m_writeTimes;
};
