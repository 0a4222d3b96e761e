// The polling period as text: the integer conversion of any text, and the
// settings dialog's timeout field (mask "!99999;1;_") under any written text
// and any run of the operator's keys, clipboard included. The field always
// reads back as five places, and the operator can put only digits into it.

#include "fuzzcheck.h"
#include "reference.h"
#include "timeoutfield.h"

#include "platform/ui/maskedit.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include <fuzzer/FuzzedDataProvider.h>

#include <optional>

namespace {

// Made once, before the first input, and used by every later one, so each input has to write its
// own text before it checks the field.
TMaskEdit *timeoutField;

// Mostly Latin-1 characters, where the digits, signs and blanks lie, now and
// then any UTF-16 unit.
QString consumeText(FuzzedDataProvider &data, int maxLength)
{
    // May come out shorter than the drawn length, or empty, when the input's bytes run out.
    QString text;
    const int length = data.ConsumeIntegralInRange(0, maxLength);
    for (int i = 0; i < length && data.remaining_bytes() > 0; ++i) {
        const auto byte = data.ConsumeIntegral<std::uint8_t>();
        // A byte below 0xF0 is the character itself, so 0x35 gives "5"; a higher one is dropped
        // and the next two bytes make the unit, which may be a lone surrogate.
        text += byte < 0xF0 ? QChar(byte) : QChar(data.ConsumeIntegral<char16_t>());
    }
    return text;
}

// Both readings must agree on whether the text is a number as well as on its value. A failed check
// aborts instead of throwing, so the catch sees only the conversion's own refusal.
void checkConversion(const QString &text)
{
    const std::optional<int> expected = ReferenceStrToInt(text);
    try {
        const int value = StrToInt(text);
        FUZZ_CHECK(expected && value == *expected);
        FUZZ_CHECK_TEXT(IntToStr(value), QString::number(*expected));
    } catch (const EConvertError &) {
        FUZZ_CHECK(!expected);
    }
}

// Compares with ASCII bounds because QChar::isDigit would also pass the digits of other scripts.
// An empty text passes.
bool digitsAndBlanks(const QString &text)
{
    for (QChar c : text)
        if (c != QLatin1Char(' ') && (c < QLatin1Char('0') || c > QLatin1Char('9')))
            return false;
    return true;
}

// sendEvent returns only after the widget has handled the event, so the events may live on the
// stack and the caller can check the field at once.
void press(QWidget *widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString &text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(widget, &release);
}

void operatorStep(FuzzedDataProvider &data, QLineEdit *line)
{
    switch (data.ConsumeIntegralInRange(0, 14)) {
    case 0: {
        const QString typed = consumeText(data, 2);
        // Qt's key codes for Latin letters are those of the capitals, so "a" is sent as 0x41 with
        // the text "a". Empty text goes out as key 0.
        const int key = typed.isEmpty() ? 0 : Qt::Key(typed.at(0).toUpper().unicode());
        press(line, key, Qt::NoModifier, typed);
        break;
    }
    case 1: press(line, Qt::Key_Backspace); break;
    case 2: press(line, Qt::Key_Delete); break;
    case 3: press(line, Qt::Key_Left); break;
    case 4: press(line, Qt::Key_Right); break;
    case 5: press(line, Qt::Key_Home); break;
    case 6: press(line, Qt::Key_End); break;
    case 7: press(line, Qt::Key_Left, Qt::ShiftModifier); break;
    case 8: press(line, Qt::Key_Right, Qt::ShiftModifier); break;
    case 9: press(line, Qt::Key_A, Qt::ControlModifier); break;
    case 10: press(line, Qt::Key_Escape); break;
    case 11: press(line, Qt::Key_C, Qt::ControlModifier); break;
    case 12: press(line, Qt::Key_X, Qt::ControlModifier); break;
    case 13:
        QGuiApplication::clipboard()->setText(consumeText(data, 8));
        press(line, Qt::Key_V, Qt::ControlModifier);
        break;
    case 14: {
        // Sent straight to the line edit, so its focus handling runs without a window being
        // activated.
        QFocusEvent focus(QEvent::FocusIn);
        QCoreApplication::sendEvent(line, &focus);
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    timeoutField = CreateTimeoutField(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);
    const QString written = consumeText(data, 12);
    checkConversion(written);

    // Replaces what the input before left in the field. "1234567" must read back as "34567", and
    // "12" as three blanks and "12".
    timeoutField->SetText(written);
    FUZZ_CHECK_TEXT(timeoutField->Text(), ReferenceMaskText(written));
    checkConversion(timeoutField->Text());

    // Keys and the clipboard never bring anything but digits into the places.
    const bool onlyDigits = digitsAndBlanks(timeoutField->Text());
    auto *line = static_cast<QLineEdit *>(timeoutField->Widget());
    // Ends because each step draws its case number from at least one remaining byte.
    while (data.remaining_bytes() > 0) {
        operatorStep(data, line);
        const String text = timeoutField->Text();
        FUZZ_CHECK(text.size() == 5);
        // Skipped for the whole run when the written text itself left other characters in the
        // places.
        FUZZ_CHECK(!onlyDigits || digitsAndBlanks(text));
        // The widget shows unfilled places as "_" where Text() gives blanks: "___12" for three
        // blanks and "12".
        QString shown = text;
        shown.replace(QLatin1Char(' '), QLatin1Char('_'));
        FUZZ_CHECK_TEXT(line->text(), shown);
        FUZZ_CHECK(line->cursorPosition() >= 0 && line->cursorPosition() <= 5);
        checkConversion(text);
    }
    return 0;
}
