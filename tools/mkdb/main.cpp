// qort-mkdb: creates a qort database with a few meters in TIRV.
//   qort-mkdb --alias sqlite:qort.db --meters 1,2,3
//   qort-mkdb --alias postgresql://127.0.0.1:5432/qort --user qort --password qort --meters 7,12 [--replace]

#include "schema.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qort-mkdb"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Creates a qort database: its tables, sequences and meters."));
    parser.addHelpOption();
    const QCommandLineOption alias(QStringLiteral("alias"), QStringLiteral("Database alias, as in QORT.cfg."), QStringLiteral("alias"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("Logon user."), QStringLiteral("user"));
    const QCommandLineOption password(QStringLiteral("password"), QStringLiteral("Logon password."), QStringLiteral("password"));
    const QCommandLineOption meters(QStringLiteral("meters"), QStringLiteral("Meter numbers for TIRV, comma-separated."), QStringLiteral("numbers"));
    const QCommandLineOption replace(QStringLiteral("replace"), QStringLiteral("Replace an existing file or qort's existing tables."));
    parser.addOptions({alias, user, password, meters, replace});
    // Handles --help and unknown options itself and ends the program in those cases.
    parser.process(app);

    // Exit code 2 stands for a wrong command line, 1 for an error from the database work.
    if (!parser.isSet(alias) || !parser.positionalArguments().isEmpty()) {
        std::fputs(qPrintable(parser.helpText()), stderr);
        return 2;
    }
    QList<int> numbers;
    // Empty parts are skipped, so "1,,2" gives 1 and 2, and without --meters the list stays empty
    // and TIRV gets no rows.
    for (const QString &text : parser.value(meters).split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        numbers.append(text.trimmed().toInt(&ok));
        // A failed conversion has appended 0, but the list is dropped with this return. All
        // numbers are checked before CreateDatabase() runs, so a typing error cannot cost an
        // existing database, even with --replace.
        if (!ok) {
            std::fprintf(stderr, "qort-mkdb: '%s' is not a meter number\n", qPrintable(text));
            return 2;
        }
    }
    try {
        CreateDatabase(parser.value(alias), parser.value(user), parser.value(password), numbers, parser.isSet(replace));
    } catch (const EOracleError &e) {
        // The message may span two lines, since a failed statement is quoted below the driver's
        // error.
        std::fprintf(stderr, "qort-mkdb: %s\n", e.what());
        return 1;
    }
    return 0;
}
