/*
 * Turns the command line into a SimulatorOptions. Each option's text is checked by addressOf or
 * numberOf, or in place, and the first bad one ends the program through fail. The mode list goes
 * through ApplyModeWords, which returns its error instead of exiting, because the running
 * simulator also calls it for its "mode" command, where a bad word must not end the run.
 */
#include "SimulatorOptions.h"

#include <QCommandLineParser>

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

// Callers rely on this not returning: they use the checked value right after the test, with no
// else. The exit status is 2, while QCommandLineParser exits with 1 on an option it does not know.
[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "zelva-sim: %s\n", qPrintable(message));
    std::exit(2);
}

// Takes numeric addresses only; a host name is not looked up and is refused.
QHostAddress addressOf(const QString &text, const char *what)
{
    QHostAddress address;
    if (!address.setAddress(text))
        fail(QStringLiteral("%1: not an address: %2").arg(QLatin1String(what), text));
    return address;
}

// Both bounds are allowed values. The default upper bound is the largest int, so the callers'
// casts to int cannot overflow; the port options pass 65535 for their cast to quint16. Text that
// is empty, not a whole number or too big for long long clears ok and fails too.
long long numberOf(const QString &text, const char *what, long long least,
                   long long most = std::numeric_limits<int>::max())
{
    bool ok = false;
    const long long value = text.toLongLong(&ok);
    if (!ok || value < least || value > most)
        fail(QStringLiteral("%1: not a number from %2 to %3: %4").arg(QLatin1String(what)).arg(least).arg(most).arg(text));
    return value;
}

} // namespace

SimulatorOptions ParseSimulatorOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    // The mode words described here have to match those that ApplyModeWords compares with. Sending
    // a reply whole has no word of its own: it is what a list without split and bytebybyte gives.
    parser.setApplicationDescription(QStringLiteral(
        "Stands in for the Zelva-1 module: takes requests on the request port of --address, connects in to the\n"
        "reply port of --collector from --address, and answers each request with a reply for the polled meter.\n"
        "\n"
        "--mode takes a comma-separated list:\n"
        "  what the replies hold (one of): current (default; values grow with every reply), day, month,\n"
        "    both (day and month totals at once), nodata, invalid (dates and times that are not valid),\n"
        "    mixed (current, day, month, nodata in turn)\n"
        "  how they are sent: split (several TCP segments with --pause ms between them), bytebybyte\n"
        "  flood (a steady stream of replies for --meters without waiting for requests, at --rate)\n"
        "  silent (requests are read and never answered)\n"
        "\n"
        "Record (--record): one line per reply sent, tab-separated: meter, date and time as the frame carries\n"
        "them (yyyy-MM-dd hh:mm:ss), day flag, month flag, current, day and month values, each the shortest\n"
        "decimal text that reads back as the single-precision value widened to double.\n"
        "\n"
        "Ports below 1024 need the right to bind them; scripts/in-netns.sh gives a private network where any\n"
        "user may."));
    parser.addHelpOption();
    // The default texts given to these options are parsed like typed values and replace the
    // initial values in SimulatorOptions, so a default has to be changed in both places and in the
    // help text. Options without a default, such as --count, are read further down only when they
    // are set.
    const QCommandLineOption address({"a", "address"}, "Our address (default 127.0.0.1).", "ip", "127.0.0.1");
    const QCommandLineOption collector({"c", "collector"}, "The collector's address (default 127.0.0.1).", "ip",
                                       "127.0.0.1");
    const QCommandLineOption requestPort("request-port", "Port we listen on (default 50).", "port", "50");
    const QCommandLineOption replyPort("reply-port", "Collector's port we connect to (default 51).", "port", "51");
    const QCommandLineOption mode({"m", "mode"}, "See above.", "list", "current");
    const QCommandLineOption pause("pause", "Pause between segments in ms (default 20).", "ms", "20");
    const QCommandLineOption rate("rate", "Flood rate: replies per second, or max (default).", "n", "max");
    const QCommandLineOption meters("meters", "Meters to flood, comma-separated (default 1).", "list", "1");
    const QCommandLineOption closeAfter("close-after", "Close the reply connection after N replies on it.", "n");
    const QCommandLineOption resetAfter("reset-after", "Reset the reply connection after N replies on it.", "n");
    const QCommandLineOption noReconnect("no-reconnect", "Stop when the reply connection ends, instead of connecting in again.");
    const QCommandLineOption reconnectMs("reconnect-ms", "Wait before connecting in again (default 1000).", "ms",
                                         "1000");
    const QCommandLineOption control("control", "Take commands on standard input, one a line, each answered on "
                                     "standard output by \"ok\" or \"error: why\" once carried out: \"mode LIST\" "
                                     "(as --mode), \"rate N|max\", \"close\" and \"reset\" (end the reply "
                                     "connection now), \"stray N\" (N random bytes after the replies made so "
                                     "far). The run ends when standard input does.");
    const QCommandLineOption record("record", "Append a line per reply sent to FILE, and \"stray\" with the "
                                    "bytes in hexadecimal for stray bytes.", "file");
    const QCommandLineOption count("count", "Stop after N replies.", "n");
    const QCommandLineOption duration("duration", "Stop after S seconds.", "s");
    const QCommandLineOption clock("clock", "Reading time of the first reply (yyyy-MM-dd hh:mm:ss); it then "
                                   "runs with the wall clock.", "time");
    const QCommandLineOption verbose({"v", "verbose"}, "Tell connections and replies on stderr.");
    parser.addOptions({address, collector, requestPort, replyPort, mode, pause, rate, meters, closeAfter, resetAfter,
                       noReconnect, reconnectMs, control, record, count, duration, clock, verbose});
    // Prints the help, or an error for an unknown option or a missing value, and exits by itself;
    // what follows sees only a command line that parsed.
    parser.process(arguments);
    if (!parser.positionalArguments().isEmpty())
        fail(QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first()));

    SimulatorOptions o;
    o.address = addressOf(parser.value(address), "--address");
    o.collector = addressOf(parser.value(collector), "--collector");
    o.requestPort = static_cast<quint16>(numberOf(parser.value(requestPort), "--request-port", 1, 65535));
    o.replyPort = static_cast<quint16>(numberOf(parser.value(replyPort), "--reply-port", 1, 65535));

    QString modeError;
    // Runs without --mode as well, on the default text "current".
    if (!ApplyModeWords(parser.value(mode), o, modeError))
        fail(QStringLiteral("--mode: %1").arg(modeError));

    // Zero is allowed: the pieces of a reply are then still written one by one, each at a later
    // turn of the event loop.
    o.pauseMs = static_cast<int>(numberOf(parser.value(pause), "--pause", 0));
    // With "max" the rate stays 0, which stands for no limit. A typed 0 is refused here, though
    // the "rate" command takes it as no limit.
    if (parser.value(rate) != QLatin1String("max"))
        o.rate = static_cast<int>(numberOf(parser.value(rate), "--rate", 1));
    // The initial list holds meter 1, which would otherwise be flooded along with the meters
    // named.
    o.floodMeters.clear();
    // Empty pieces are skipped and spaces trimmed, so "1, 2,,3" gives 1, 2 and 3. A piece of
    // spaces alone is not skipped, and numberOf refuses it.
    for (const QString &m : parser.value(meters).split(u',', Qt::SkipEmptyParts))
        o.floodMeters.append(static_cast<int>(numberOf(m.trimmed(), "--meters", 0)));
    // A list such as "," comes out empty. The flood takes meters by index modulo the size of this
    // list, so at least one has to be there.
    if (o.floodMeters.isEmpty())
        fail(QStringLiteral("--meters: give at least one meter"));
    // Zero in closeAfter, resetAfter and count means no limit, so a number that is given must be
    // at least 1.
    if (parser.isSet(closeAfter))
        o.closeAfter = static_cast<int>(numberOf(parser.value(closeAfter), "--close-after", 1));
    if (parser.isSet(resetAfter))
        o.resetAfter = static_cast<int>(numberOf(parser.value(resetAfter), "--reset-after", 1));
    o.reconnect = !parser.isSet(noReconnect);
    o.reconnectMs = static_cast<int>(numberOf(parser.value(reconnectMs), "--reconnect-ms", 1));
    o.control = parser.isSet(control);
    // Empty when the option is not given, and then no record is opened.
    o.recordPath = parser.value(record);
    if (parser.isSet(count))
        o.count = numberOf(parser.value(count), "--count", 1);
    if (parser.isSet(duration)) {
        bool ok = false;
        // Fractions are allowed: 0.5 stops the run after 500 ms.
        o.duration = parser.value(duration).toDouble(&ok);
        if (!ok || o.duration <= 0)
            fail(QStringLiteral("--duration: not a positive number of seconds"));
    }
    if (parser.isSet(clock)) {
        // A day that does not exist, such as 2023-02-30, gives an invalid time and is refused.
        // When the option is absent the clock stays invalid, which selects the wall clock.
        o.clock = QDateTime::fromString(parser.value(clock), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        if (!o.clock.isValid())
            fail(QStringLiteral("--clock: not a time of the form yyyy-MM-dd hh:mm:ss"));
    }
    o.verbose = parser.isSet(verbose);
    return o;
}

bool ApplyModeWords(const QString &list, SimulatorOptions &options, QString &error)
{
    // The work is done on a copy, so a bad list leaves the caller's options untouched and a
    // running simulator keeps its mode. Content, delivery, flood and silent start from their
    // defaults; the rest, such as rate and pause, carries over. After "flood,day", the list
    // "split" therefore means current values in pieces and no flood, and an empty list means all
    // four defaults.
    SimulatorOptions given = options;
    given.content = ReplyContent::Current;
    given.delivery = Delivery::Whole;
    given.flood = false;
    given.silent = false;
    // Counts content words, not different ones, so "day,day" is refused like "day,month". Delivery
    // words are not counted: in "split,bytebybyte" the last one holds.
    int contents = 0;
    for (const QString &word : list.split(u',', Qt::SkipEmptyParts)) {
        const QString w = word.trimmed().toLower();
        const auto setContent = [&](ReplyContent c) {
            given.content = c;
            ++contents;
        };
        if (w == "current")
            setContent(ReplyContent::Current);
        else if (w == "day")
            setContent(ReplyContent::Day);
        else if (w == "month")
            setContent(ReplyContent::Month);
        else if (w == "both")
            setContent(ReplyContent::Both);
        else if (w == "nodata")
            setContent(ReplyContent::NoData);
        else if (w == "invalid")
            setContent(ReplyContent::InvalidDate);
        else if (w == "mixed")
            setContent(ReplyContent::Mixed);
        else if (w == "split")
            given.delivery = Delivery::Split;
        else if (w == "bytebybyte")
            given.delivery = Delivery::ByteByByte;
        else if (w == "flood")
            given.flood = true;
        else if (w == "silent")
            given.silent = true;
        else {
            error = QStringLiteral("unknown word: %1").arg(word);
            return false;
        }
    }
    if (contents > 1) {
        error = QStringLiteral("give one kind of content");
        return false;
    }
    // Reached only when every word was known and at most one named the content.
    options = given;
    return true;
}
