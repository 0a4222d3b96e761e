/*
 * Turns the argument list into a filled DbOptions, or ends the process with the usage text. The
 * parser settles the syntax first, then the values are copied over the struct's defaults, and last
 * the choice of database is checked. The mode's name is not checked here; the callers compare it
 * and fail on an unknown one.
 */
#include "dboptions.h"

#include <QCommandLineParser>

DbOptions ParseDbOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("mode"), QStringLiteral("store or logon"));
    // An entry with a third string takes a value; the last three have none and are plain switches,
    // read with isSet alone.
    const QList<QCommandLineOption> options{
        {QStringLiteral("sqlite"), QStringLiteral("SQLite file."), QStringLiteral("file")},
        {QStringLiteral("pg-host"), QStringLiteral("PostgreSQL host or socket folder."), QStringLiteral("host")},
        {QStringLiteral("pg-port"), QStringLiteral("PostgreSQL port."), QStringLiteral("port")},
        {QStringLiteral("pg-db"), QStringLiteral("PostgreSQL database."), QStringLiteral("name")},
        {QStringLiteral("user"), QStringLiteral("User."), QStringLiteral("user")},
        {QStringLiteral("password"), QStringLiteral("Password."), QStringLiteral("password")},
        {QStringLiteral("warmup"), QStringLiteral("Replies before the measuring."), QStringLiteral("n")},
        {QStringLiteral("flood"), QStringLiteral("Replies timed for the rate."), QStringLiteral("n")},
        {QStringLiteral("latency"), QStringLiteral("Replies timed one by one."), QStringLiteral("n")},
        {QStringLiteral("autocommit"), QStringLiteral("A write of one statement runs alone.")},
        {QStringLiteral("look-up-once"), QStringLiteral("The row of latest values is looked up once.")},
        {QStringLiteral("receive"), QStringLiteral("The replies come as frames over a loopback connection.")},
    };
    parser.addOptions(options);
    parser.addHelpOption();
    // Does not return on an unknown option, a missing value or --help.
    parser.process(arguments);
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);
    DbOptions o;
    o.mode = parser.positionalArguments().front();
    o.sqlite = parser.value(QStringLiteral("sqlite"));
    o.host = parser.value(QStringLiteral("pg-host"));
    o.database = parser.value(QStringLiteral("pg-db"));
    // An absent option must not be read: its empty text would turn the default -1 into 0.
    if (parser.isSet(QStringLiteral("pg-port")))
        o.port = parser.value(QStringLiteral("pg-port")).toInt();
    if (parser.isSet(QStringLiteral("user")))
        o.user = parser.value(QStringLiteral("user"));
    if (parser.isSet(QStringLiteral("password")))
        o.password = parser.value(QStringLiteral("password"));
    // Text that is not a number gives 0, so "--flood abc" sets flood to 0, not 5000.
    for (auto [name, field] : {std::pair{"warmup", &o.warmup}, {"flood", &o.flood}, {"latency", &o.latency}})
        if (parser.isSet(QLatin1String(name)))
            *field = parser.value(QLatin1String(name)).toLongLong();
    o.autocommit = parser.isSet(QStringLiteral("autocommit"));
    o.lookUpOnce = parser.isSet(QStringLiteral("look-up-once"));
    o.receive = parser.isSet(QStringLiteral("receive"));
    // Equal means both names are empty or both are given, so exactly one database passes;
    // --pg-host without --pg-db does not count as one.
    if (o.sqlite.isEmpty() == o.database.isEmpty())
        parser.showHelp(2);
    return o;
}
