// qort-bench-table: the benchmark's table from the figures of its rounds.
//
//   qort-bench-table FILE
//
// FILE holds one figure a line: SECTION BACKEND PROGRAM ROUND KEY VALUE, where
// SECTION is store, logon:ROWS or memory. Each figure is shown as the median of its
// rounds with the lowest and the highest, [low, high]; a ratio or a difference
// between two programs is taken within each round first, since the programs of one
// round ran side by side.

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <QLocale>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace {

using Rounds = std::map<QString, double>; // round -> value

// The parsed file. The key leaves out the round, so all rounds of one figure share one inner map
// and can be summarised or paired together.
struct Figures
{
    std::map<QString, Rounds> byKey; // "section backend program key"

    const Rounds *find(const QString &section, const QString &backend, const QString &program, const QString &key) const
    {
        // The parts must be joined here in the same order and with the same single blanks as in
        // read(), or nothing is found. A missing figure gives null, which callers show as "-".
        const auto it = byKey.find(section + u' ' + backend + u' ' + program + u' ' + key);
        return it == byKey.end() ? nullptr : &it->second;
    }
};

// A line "store sqlite collector 1 rate 5000" is filed under "store sqlite collector rate", round
// "1", as 5000. Lines without exactly six words are skipped, and a second value for the same
// figure and round replaces the first.
Figures read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "qort-bench-table: cannot read %s\n", qPrintable(path));
        std::exit(1);
    }
    Figures figures;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QStringList f = in.readLine().split(u' ', Qt::SkipEmptyParts);
        if (f.size() != 6)
            continue;
        bool ok = false;
        const double value = f[5].toDouble(&ok);
        if (ok)
            figures.byKey[f[0] + u' ' + f[1] + u' ' + f[2] + u' ' + f[4]][f[3]] = value;
    }
    return figures;
}

// Within each round that both have.
template <class Op>
Rounds combine(const Rounds &a, const Rounds &b, Op op)
{
    // A round missing on either side is left out. Dividing rounds 1: 10, 2: 12 by rounds 2: 4, 3:
    // 5 gives round 2: 3 alone, and with no common round the result is empty and shown as "-".
    Rounds out;
    for (const auto &[round, value] : a)
        if (const auto it = b.find(round); it != b.end())
            out[round] = op(value, it->second);
    return out;
}

// Formats one cell: "-" for no rounds, the bare number for one, otherwise the median with its
// range. The scale is applied to each value before the median is taken.
QString summary(const Rounds &rounds, double scale, int decimals)
{
    if (rounds.empty())
        return QStringLiteral("-");
    std::vector<double> v;
    for (const auto &[round, value] : rounds)
        v.push_back(value * scale);
    // The sorted order serves the median as well as the lowest and highest, read from the two ends
    // below.
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    // Of 3, 5, 9 the median is 5; of 3, 5, 9, 11 it is (5 + 9) / 2 = 7.
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    const auto text = [decimals](double x) { return QString::number(x, 'f', decimals); };
    if (n == 1)
        return text(median);
    return QStringLiteral("%1 [%2, %3]").arg(text(median), text(v.front()), text(v.back()));
}

// One line of a table. The cells stand in the order of the columns and there must be one for each,
// since print() indexes them by column number.
struct Row
{
    QString label;
    std::vector<QString> cells;
};

// Goes over the rows twice: first to find the widths, then to write them, as a column's width is
// known only after its last cell.
void print(const QString &title, const std::vector<QString> &columns, const std::vector<Row> &rows)
{
    std::vector<qsizetype> widths(columns.size(), 0);
    qsizetype labelWidth = 0;
    for (const Row &row : rows) {
        labelWidth = std::max(labelWidth, row.label.size());
        for (std::size_t c = 0; c < columns.size(); ++c)
            widths[c] = std::max({widths[c], columns[c].size(), row.cells[c].size()});
    }
    QTextStream out(stdout);
    out << title << '\n';
    // Blanks in place of a label, so that the headings start above their cells.
    out << QString(labelWidth, u' ');
    for (std::size_t c = 0; c < columns.size(); ++c)
        out << "  " << columns[c].leftJustified(widths[c]);
    out << '\n';
    for (const Row &row : rows) {
        out << row.label.leftJustified(labelWidth);
        for (std::size_t c = 0; c < columns.size(); ++c)
            out << "  " << row.cells[c].leftJustified(widths[c]);
        out << '\n';
    }
    out << '\n';
}

// One row to be made from a figure: the key it has in the file, the label shown, the factor
// applied to its values and the digits after the point. The tables below fill it in this order.
struct Metric
{
    const char *key;
    const char *label;
    double scale;
    int decimals;
};

// Figures kept in KiB are shown in MiB: 2048 becomes 2.
constexpr double kMiB = 1.0 / 1024;

// The programs of a section on one backend that have figures, in the given order.
std::vector<QString> present(const Figures &f, const QString &section, const QString &backend,
                             const std::vector<QString> &programs, const char *key)
{
    // One key decides whether a program gets a column; a program that has other figures but not
    // this one is left out.
    std::vector<QString> out;
    for (const QString &p : programs)
        if (f.find(section, backend, p, QLatin1String(key)))
            out.push_back(p);
    return out;
}

// Adds one row per metric, with "-" where a program lacks the figure. A metric that no program has
// adds no row, so optional figures can stay in the lists below.
void valueRows(std::vector<Row> &rows, const Figures &f, const QString &section, const QString &backend,
               const std::vector<QString> &programs, const std::vector<Metric> &metrics)
{
    for (const Metric &m : metrics) {
        Row row{QLatin1String(m.label), {}};
        bool any = false;
        for (const QString &p : programs) {
            const Rounds *r = f.find(section, backend, p, QLatin1String(m.key));
            // A pointer test, not a value test: a figure of 0 still counts as present.
            any = any || r;
            row.cells.push_back(r ? summary(*r, m.scale, m.decimals) : QStringLiteral("-"));
        }
        if (any)
            rows.push_back(row);
    }
}

// collector / program, in each program's column.
void ratioRows(std::vector<Row> &rows, const Figures &f, const QString &section, const QString &backend,
               const std::vector<QString> &programs, const std::vector<Metric> &metrics)
{
    // Unlike in valueRows(), each metric adds its row here, even if all its cells are "-".
    for (const Metric &m : metrics) {
        Row row{QStringLiteral("%1, collector / this").arg(QLatin1String(m.label)), {}};
        // Looked up once per metric, as it is the numerator in all columns; without it the whole
        // row is "-".
        const Rounds *own = f.find(section, backend, QStringLiteral("collector"), QLatin1String(m.key));
        for (const QString &p : programs) {
            const Rounds *other = f.find(section, backend, p, QLatin1String(m.key));
            // The collector's own column would only show it divided by itself. For another
            // program, 4000 against 5000 in the same round gives 0.80.
            if (!own || !other || p == QLatin1String("collector"))
                row.cells.push_back(QStringLiteral("-"));
            else
                row.cells.push_back(summary(combine(*own, *other, std::divides<>()), 1, 2));
        }
        rows.push_back(row);
    }
}

// The two arrays are read with the same index, so a title and its key in the file must keep the
// same position.
const QString kBackendTitle[] = {QStringLiteral("SQLite"), QStringLiteral("PostgreSQL")};
const QString kBackends[] = {QStringLiteral("sqlite"), QStringLiteral("postgresql")};

// Prints one table per backend with the programs that have a "rate" figure, measured values first
// and the collector's ratios below them. A backend without such programs prints nothing.
void storeTables(const Figures &f)
{
    // The order of the columns from left to right, whatever the order in the file.
    const std::vector<QString> order{QStringLiteral("collector"),     QStringLiteral("baseline"),
                                     QStringLiteral("floor-ac"),      QStringLiteral("limit-ac"),
                                     QStringLiteral("floor-ac-rx"),   QStringLiteral("floor-ac-once"),
                                     QStringLiteral("floor-tx-once"),
                                     QStringLiteral("limit-tx")};
    for (int b = 0; b < 2; ++b) {
        const std::vector<QString> programs = present(f, QStringLiteral("store"), kBackends[b], order, "rate");
        if (programs.empty())
            continue;
        std::vector<Row> rows;
        valueRows(rows, f, QStringLiteral("store"), kBackends[b], programs,
                  {{"rate", "replies stored per second (flood)", 1, 0},
                   {"cpu_us", "CPU time per reply (us)", 1, 1},
                   {"statements", "statements per reply (server log)", 1, 2},
                   {"instructions", "instructions per reply, storing thread (callgrind)", 1, 0},
                   {"latency_median_ms", "arrival to commit, median (ms)", 1, 2},
                   {"latency_p99_ms", "arrival to commit, 99th percentile (ms)", 1, 2},
                   {"flood_latency_median_ms", "  under the flood, 64 waiting (ms)", 1, 1},
                   {"peak_kib", "peak memory, VmHWM (MiB)", kMiB, 1}});
        // A ratio above 1 means more replies per second in the rate row, but a higher cost in the
        // CPU time and instruction rows.
        ratioRows(rows, f, QStringLiteral("store"), kBackends[b], programs,
                  {{"rate", "rate", 1, 2}, {"cpu_us", "CPU time", 1, 2}, {"instructions", "instructions", 1, 2}});
        print(QStringLiteral("Storing replies, %1").arg(kBackendTitle[b]), programs, rows);
    }
}

// Prints one table per backend that covers all the table sizes found in the file, with a group of
// rows for each size.
void logonTables(const Figures &f)
{
    // Sizes are gathered from the keys, "logon:1000" giving 1000. As numbers in a set they come
    // out once each and in rising order, 200 before 1000, which as text would be the other way
    // round.
    std::set<long long> sizes;
    for (const auto &[key, rounds] : f.byKey)
        if (key.startsWith(QLatin1String("logon:")))
            sizes.insert(key.section(u' ', 0, 0).mid(6).toLongLong());
    const std::vector<QString> order{QStringLiteral("collector"), QStringLiteral("floor"), QStringLiteral("limit")};
    for (int b = 0; b < 2; ++b) {
        // The columns are shared by all sizes, so the longest list of programs found for one size
        // is used; between lists of equal length the smaller size's stays.
        std::vector<QString> programs;
        for (long long n : sizes) {
            const std::vector<QString> here = present(f, QStringLiteral("logon:%1").arg(n), kBackends[b], order, "logon_ms");
            if (here.size() > programs.size())
                programs = here;
        }
        if (programs.empty())
            continue;
        std::vector<Row> rows;
        for (long long n : sizes) {
            const QString section = QStringLiteral("logon:%1").arg(n);
            // Grouped for the label, 100000 as "100,000", in whatever locale the tool runs; the
            // section name above keeps the plain digits that the file uses.
            const QString count = QLocale(QLocale::English).toString(n);
            // Calls the given function once per program, so that each row gets as many cells as
            // there are columns.
            const auto cells = [&](const std::function<QString(const QString &program)> &cell) {
                std::vector<QString> out;
                for (const QString &p : programs)
                    out.push_back(cell(p));
                return out;
            };
            // The section is a parameter because the row of differences also needs the figures of
            // the empty tables.
            const auto rounds = [&](const QString &s, const QString &p, const char *key) {
                return f.find(s, kBackends[b], p, QLatin1String(key));
            };
            rows.push_back({QStringLiteral("%1 rows: time (ms)").arg(count), cells([&](const QString &p) {
                                const Rounds *r = rounds(section, p, "logon_ms");
                                return r ? summary(*r, 1, 0) : QStringLiteral("-");
                            })});
            rows.push_back({QStringLiteral("%1 rows: peak memory, VmHWM (MiB)").arg(count), cells([&](const QString &p) {
                                const Rounds *r = rounds(section, p, "logon_peak_kib");
                                return r ? summary(*r, kMiB, 1) : QStringLiteral("-");
                            })});
            // For 0 rows this would be a figure less itself, so the row is left out.
            if (n > 0)
                rows.push_back({QStringLiteral("%1 rows: peak above the empty tables' (MiB)").arg(count), cells([&](const QString &p) {
                                    // Both peaks come from the same program and are subtracted
                                    // round by round: 51200 less 40960 KiB is shown as 10.0.
                                    // Without a "logon:0" figure the cell is "-".
                                    const Rounds *full = rounds(section, p, "logon_peak_kib");
                                    const Rounds *none = rounds(QStringLiteral("logon:0"), p, "logon_peak_kib");
                                    return full && none ? summary(combine(*full, *none, std::minus<>()), kMiB, 1)
                                                        : QStringLiteral("-");
                                })});
            rows.push_back({QStringLiteral("%1 rows: time, collector / this").arg(count), cells([&](const QString &p) {
                                // The collector's time is the numerator, so a value above 1 means
                                // that its logon took longer than this program's.
                                const Rounds *own = rounds(section, QStringLiteral("collector"), "logon_ms");
                                const Rounds *other = rounds(section, p, "logon_ms");
                                return own && other && p != QLatin1String("collector")
                                    ? summary(combine(*own, *other, std::divides<>()), 1, 2)
                                    : QStringLiteral("-");
                            })});
        }
        print(QStringLiteral("Logon with rows in each totals table, %1").arg(kBackendTitle[b]), programs, rows);
    }
}

// Same course as storeTables(), with "rss_kib" deciding which programs get a column.
void memoryTables(const Figures &f)
{
    const std::vector<QString> order{QStringLiteral("collector"), QStringLiteral("gui")};
    for (int b = 0; b < 2; ++b) {
        const std::vector<QString> programs = present(f, QStringLiteral("memory"), kBackends[b], order, "rss_kib");
        if (programs.empty())
            continue;
        std::vector<Row> rows;
        valueRows(rows, f, QStringLiteral("memory"), kBackends[b], programs,
                  {{"idle_rss_kib", "resident, idle (VmRSS, MiB)", kMiB, 1},
                   {"rss_kib", "resident after the flood (VmRSS, MiB)", kMiB, 1},
                   {"anon_kib", "  of it the program's own (RssAnon, MiB)", kMiB, 1},
                   {"file_kib", "  of it pages of files: libraries, fonts (RssFile, MiB)", kMiB, 1},
                   {"own_files_kib", "  of those, files the bare window does not map (MiB)", kMiB, 1},
                   {"hwm_kib", "peak resident (VmHWM, MiB)", kMiB, 1},
                   {"idle_cpu_ms", "CPU time over the idle seconds (ms)", 1, 1},
                   {"stored", "replies stored", 1, 0}});
        // The ratios use the unscaled KiB values, since the unit cancels out.
        ratioRows(rows, f, QStringLiteral("memory"), kBackends[b], programs,
                  {{"idle_rss_kib", "idle VmRSS", 1, 2}, {"rss_kib", "VmRSS after the flood", 1, 2}});
        print(QStringLiteral("Memory beside a window with the same log and tray icon and no work, %1").arg(kBackendTitle[b]),
              programs, rows);
    }
}

} // namespace

// Returns 2 for a wrong call; a file that cannot be read ends the program with 1 inside read(),
// before any table is printed.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: qort-bench-table FILE\n");
        return 2;
    }
    // The argument comes in the system's local encoding and is decoded before it is used as a
    // path.
    const Figures f = read(QString::fromLocal8Bit(argv[1]));
    storeTables(f);
    logonTables(f);
    memoryTables(f);
    return 0;
}
