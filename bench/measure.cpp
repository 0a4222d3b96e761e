/*
 * Takes readings of the running process from getrusage, the steady clock and /proc/self, and
 * reduces samples to one figure. The CPU and clock readings are running totals, so a caller takes
 * one before and one after the work and subtracts. Report() flushes each line as it is printed.
 */
#include "measure.h"

#include <QDir>
#include <QFile>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace {
// User plus system time: 2 s and 1 s with 500000 and 250000 us give 3.75.
double seconds(const rusage &u)
{
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
        + static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
} // namespace

double ProcessCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return seconds(u);
}

double ThreadCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return seconds(u);
}

double SteadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long StatusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The colon makes the field's name match as a whole, not as the start of a longer one.
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').front().toLong();
    return -1;
}

int OpenDescriptors()
{
    // The listing itself holds one descriptor open while it reads.
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size()) - 1;
}

double Quantile(std::vector<double> samples, double p)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    // Five samples at p = 0.5 give ceil(2.5) = 3, the third smallest, at index 2. The clamp lifts
    // rank 0, from p = 0, to the first sample.
    const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(samples.size())));
    return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}

void Report(const char *key, double value) { std::printf("%s %.10g\n", key, value); std::fflush(stdout); }
void Report(const char *key, const QString &value) { std::printf("%s %s\n", key, qPrintable(value)); std::fflush(stdout); }
