#pragma once
// What the benchmark and the soak run read of their own process, and how they
// print it: one "key value" line per figure on standard output.

#include <QString>

#include <vector>

double ProcessCpuSeconds(); // user and system time of every thread
double ThreadCpuSeconds();  // of the calling thread only
double SteadySeconds();     // a monotonic clock
long StatusKiB(const char *field); // "VmRSS", "VmHWM" of /proc/self/status; -1 if absent
int OpenDescriptors();             // entries of /proc/self/fd

// The p-quantile (0 to 1) by the nearest rank; 0 for no samples.
double Quantile(std::vector<double> samples, double p);

void Report(const char *key, double value);
void Report(const char *key, const QString &value);
