// FloatToStr against Qt's own general format of 15 digits, which it must match
// digit for digit while taking a faster way for most values.

#include "platform/sysutils.h"

#include <QLocale>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

// QString::number(value, 'g', 15) as the Windows runtime writes it: an upper-case E
// without '+' or leading zeros, the system's decimal separator, zero without a sign.
QString reference(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (value == 0)
        return QStringLiteral("0");
    QString text = QString::number(value, 'g', 15);
    const qsizetype e = text.indexOf(u'e');
    if (e >= 0)
        text = text.left(e) + u'E' + QString::number(text.mid(e + 1).toInt());
    return text.replace(u'.', QLocale::system().decimalPoint());
}

double fromBits(quint64 bits)
{
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

class TestFloatText : public QObject
{
    Q_OBJECT

private slots:
    void asQtWritesIt_data();
    void asQtWritesIt();
    void asQtWritesItAtRandom();
};

void TestFloatText::asQtWritesIt_data()
{
    QTest::addColumn<double>("value");
    const double min = std::numeric_limits<double>::min();
    const struct
    {
        const char *name;
        double value;
    } rows[] = {
        {"zero", 0.0}, {"negative zero", -0.0}, {"one", 1.0}, {"a tenth", 0.1}, {"negative", -2.5},
        {"a single's exact tie", double(5001.47f)}, {"a tie below one", double(0.37f)},
        {"a tie rounding up to the next power", 9.999999999999995}, {"carry through every digit", 999999999999999.5},
        {"largest in fixed form", 999999999999999.0}, {"smallest in exponent form", 1e15},
        {"just below a power of ten", 999999.99999999942}, {"rounding up to a power of ten", 999999.9999999996},
        {"a power of ten", 1e-8}, {"above the exact range", 1.2345678901234567e37}, {"below it", 1.2345678901234567e-9},
        {"smallest in fixed form", 1e-4}, {"largest in exponent form below one", 9.99e-5},
        {"sixteen digits", 1234567890123456.0}, {"seventeen digits", 0.12345678901234567},
        {"largest", std::numeric_limits<double>::max()}, {"smallest normal", min},
        {"largest subnormal", std::nextafter(min, 0.0)}, {"smallest subnormal", std::numeric_limits<double>::denorm_min()},
        {"not a number", std::numeric_limits<double>::quiet_NaN()},
        {"infinity", std::numeric_limits<double>::infinity()}, {"minus infinity", -std::numeric_limits<double>::infinity()},
    };
    for (const auto &row : rows)
        QTest::newRow(row.name) << row.value;
}

void TestFloatText::asQtWritesIt()
{
    QFETCH(double, value);
    QCOMPARE(FloatToStr(value), reference(value));
}

// Singles as the module sends them, doubles of every exponent, subnormals, and the
// values on and beside a boundary between two numbers of 15 digits.
void TestFloatText::asQtWritesItAtRandom()
{
    std::mt19937_64 random(20261220);
    for (int i = 0; i < 100000; ++i) {
        float single;
        const auto bits32 = static_cast<quint32>(random());
        std::memcpy(&single, &bits32, sizeof single);
        const QByteArray boundaryText = QByteArray::number(100000000000000ULL + random() % 900000000000000ULL) + "5e"
            + QByteArray::number(static_cast<int>(random() % 60) - 30);
        const double boundary = boundaryText.toDouble();
        const double values[] = {double(single), fromBits(random()), fromBits(random() >> 12),
                                 boundary, std::nextafter(boundary, 0.0), std::nextafter(boundary, 1e308)};
        for (double value : values)
            QVERIFY2(FloatToStr(value) == reference(value), qPrintable(QString::number(value, 'g', 17)));
    }
}

QTEST_GUILESS_MAIN(TestFloatText)
#include "tst_floattext.moc"
