/*
 * Drives a store function directly on the calling thread, with no connection in between. All
 * replies are built first, then one iterator carries them through the warm-up, the flood and the
 * single timed calls, and the figures are printed after the last phase. ReportLogon() prints the
 * separate figures of a logon.
 */
#include "storerun.h"

#include "measure.h"

#include <vector>

void RunStore(const DbOptions &o, const std::function<void(const ReplyFields &)> &store)
{
    // The replies are made before the clock starts: the collector's come from the
    // module's thread, whose time is not counted as the collector's either.
    ReplyStream stream(BenchMeters());
    std::vector<ReplyFields> replies;
    replies.reserve(static_cast<std::size_t>(o.warmup + o.flood + o.latency));
    for (long long i = 0; i < o.warmup + o.flood + o.latency; ++i)
        replies.push_back(stream.Next());
    // The three loops share this iterator; their counts add up to the vector's size, so it ends
    // exactly at the end.
    auto next = replies.cbegin();

    for (long long i = 0; i < o.warmup; ++i)
        store(*next++);

    const double start = SteadySeconds();
    const double cpu = ProcessCpuSeconds();
    for (long long i = 0; i < o.flood; ++i)
        store(*next++);
    const double seconds = SteadySeconds() - start;
    // CPU seconds to microseconds per reply: 0.5 s over 10000 replies is 50.
    const double cpuUs = (ProcessCpuSeconds() - cpu) / static_cast<double>(o.flood) * 1e6;

    std::vector<double> delays;
    delays.reserve(static_cast<std::size_t>(o.latency));
    for (long long i = 0; i < o.latency; ++i) {
        const ReplyFields &f = *next++;
        const double t = SteadySeconds();
        store(f);
        delays.push_back(SteadySeconds() - t);
    }
    Report("replies", static_cast<double>(o.flood));
    Report("rate", static_cast<double>(o.flood) / seconds);
    Report("cpu_us", cpuUs);
    Report("latency_median_ms", Quantile(delays, 0.5) * 1e3);
    Report("latency_p99_ms", Quantile(delays, 0.99) * 1e3);
    // The high-water mark covers the process from its start, the prepared replies included.
    Report("peak_kib", static_cast<double>(StatusKiB("VmHWM")));
}

void ReportLogon(double startSeconds, long long rows)
{
    Report("logon_ms", (SteadySeconds() - startSeconds) * 1e3);
    Report("logon_rows", static_cast<double>(rows));
    Report("logon_peak_kib", static_cast<double>(StatusKiB("VmHWM")));
}
