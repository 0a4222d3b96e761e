// The timeout field's mask "!99999;1;_", driven by real key events.

#include "platform/ui/application.h"
#include "platform/ui/forms.h"
#include "platform/ui/maskedit.h"
#include "platform/ui/stdctrls.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {
// Checks a mask field of five optional digit places by sending key events to its line edit and
// comparing two views of it: the text the program reads, with blanks for unfilled places, and the
// text on screen, with underscores. A fresh form with the field, OK, Cancel and a second edit is
// built before each test and dropped after it. Tests of typing show the form and press keys
// directly. Tests of Esc and Enter need a running modal loop, so they hand their steps to a helper
// that runs them inside it and returns the dialog's result.
const String timeoutMask = QStringLiteral("!99999;1;_");
// Closes a dialog that the steps of a test left open.
constexpr TModalResult mrLeftOpen = 99;

// Keys as words separated by blanks: Home End Left Right ShiftLeft ShiftRight
// SelectAll Del Bksp Esc; any other word is typed character by character.
void press(QWidget *widget, const QString &keys)
{
    // Empty parts are skipped, so an empty key string presses nothing and a data row can test a
    // plain write. As blanks only separate words here, a space has to be asked for by the word
    // Blank.
    const QStringList words = keys.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &word : words) {
        if (word == QLatin1String("Home"))
            QTest::keyClick(widget, Qt::Key_Home);
        else if (word == QLatin1String("End"))
            QTest::keyClick(widget, Qt::Key_End);
        else if (word == QLatin1String("Left"))
            QTest::keyClick(widget, Qt::Key_Left);
        else if (word == QLatin1String("Right"))
            QTest::keyClick(widget, Qt::Key_Right);
        else if (word == QLatin1String("ShiftLeft"))
            QTest::keyClick(widget, Qt::Key_Left, Qt::ShiftModifier);
        else if (word == QLatin1String("ShiftRight"))
            QTest::keyClick(widget, Qt::Key_Right, Qt::ShiftModifier);
        else if (word == QLatin1String("SelectAll"))
            QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
        else if (word == QLatin1String("Del"))
            QTest::keyClick(widget, Qt::Key_Delete);
        else if (word == QLatin1String("Bksp"))
            QTest::keyClick(widget, Qt::Key_Backspace);
        else if (word == QLatin1String("Esc"))
            QTest::keyClick(widget, Qt::Key_Escape);
        else if (word == QLatin1String("Blank"))
            QTest::keyClick(widget, Qt::Key_Space);
        else
            QTest::keyClicks(widget, word);
    }
}
} // namespace

class TestMaskEdit : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void operations_data();
    void operations();
    void textIsAlwaysFivePlaces();
    void pasteTakesDigitsOnly();
    void escAfterChangeRestoresAndKeepsDialogOpen();
    void escWithoutChangeClosesDialog();
    void escRestoresTextOfLastFocus();
    void enterClosesDialogAsOk();

private:
    // The cast is unchecked: it holds only while the control's widget really is a QLineEdit.
    QLineEdit *field() const { return static_cast<QLineEdit *>(m_edit->Widget()); }
    // Shows the dialog modally and runs the steps inside its loop; the dialog is
    // closed afterwards whatever they did, so a failed step cannot hang the test.
    TModalResult runModal(const std::function<void()> &steps);
    // Without a window manager nobody activates a new window: the test does.
    bool showActive();

    // The controls below are created with this form as their owner; the raw pointers are only for
    // reaching them and are never deleted here.
    std::unique_ptr<TForm> m_form;
    TMaskEdit *m_edit = nullptr;
    TButton *m_ok = nullptr;
    TEdit *m_other = nullptr;
};

void TestMaskEdit::init()
{
    m_form = std::make_unique<TForm>(nullptr);
    m_form->SetClientSize(288, 130);
    m_edit = new TMaskEdit(m_form.get());
    m_edit->SetParent(m_form.get());
    m_edit->SetBounds(196, 0, 49, 21);
    // Mask and length are set before the text, so that the write of 15000 already meets them. Its
    // five digits fill all five places, and tests that write nothing else start from there.
    m_edit->SetEditMask(timeoutMask);
    m_edit->SetMaxLength(5);
    m_edit->SetText(QStringLiteral("15000"));
    m_ok = new TButton(m_form.get());
    m_ok->SetParent(m_form.get());
    m_ok->SetBounds(35, 100, 75, 25);
    m_ok->SetCaption(QStringLiteral("OK"));
    // Return pressed in the field is expected to reach this default button and end the dialog with
    // mrOk, without the button having the focus.
    m_ok->SetDefault(true);
    m_ok->SetModalResult(mrOk);
    // Esc closes the dialog by its cancel button, as in the settings dialog.
    auto *cancel = new TButton(m_form.get());
    cancel->SetParent(m_form.get());
    cancel->SetBounds(143, 100, 75, 25);
    cancel->SetCaption(QStringLiteral("Cancel"));
    cancel->SetModalResult(mrCancel);
    cancel->SetCancel(true);
    // A second control that can take the focus, needed to make the mask field lose it and get it
    // back.
    m_other = new TEdit(m_form.get());
    m_other->SetParent(m_form.get());
    m_other->SetBounds(152, 24, 94, 21);
}

void TestMaskEdit::cleanup()
{
    // The three pointers lead into the form, so they are cleared along with it; the next init sets
    // them all again.
    m_form.reset();
    m_edit = nullptr;
    m_ok = nullptr;
    m_other = nullptr;
}

// Reports failure by its result instead of failing the test, because it also runs inside the modal
// loop, where the dialog still has to be closed. Once the window is exposed it asks for activation
// up to 25 times, waiting up to 200 ms each time, so about 5 seconds in all.
bool TestMaskEdit::showActive()
{
    m_form->Show();
    if (!QTest::qWaitForWindowExposed(m_form->Widget()))
        return false;
    // Other tests on the same X server may take the focus meanwhile: ask again.
    for (int attempt = 0; attempt < 25; ++attempt) {
        m_form->Widget()->activateWindow();
        if (QTest::qWaitFor([this] { return m_form->Widget()->isActiveWindow(); }, 200))
            return true;
    }
    return false;
}

TModalResult TestMaskEdit::runModal(const std::function<void()> &steps)
{
    // Queued before ShowModal, which does not return until the dialog ends; the timer fires once
    // the modal loop handles events. The callback keeps its own copy of the steps, while the
    // locals they refer to live in the calling test, which is still waiting in this call.
    QTimer::singleShot(0, m_form->Widget(), [this, steps] {
        if (showActive()) {
            m_edit->SetFocus();
            QTRY_VERIFY(field()->hasFocus());
            steps();
        }
        // A failed check inside the steps returns only from the steps, so control still comes
        // here. A result already set by a key, such as mrCancel, is kept; mrNone means the dialog
        // is still open, and 99 lets the caller tell that from OK and Cancel.
        if (m_form->ModalResult() == mrNone)
            m_form->SetModalResult(mrLeftOpen);
    });
    return m_form->ShowModal();
}

void TestMaskEdit::operations_data()
{
    // Each row writes a text, presses keys, then gives the text as read and as shown. They differ
    // only in how an unfilled place looks, blank or underscore.
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    // Writing aligns to the right: four digits leave the first place unfilled. Of a text that is
    // too long the end is kept, so 123456 loses its 1.
    QTest::newRow("4 digits written align right") << "3000" << "" << " 3000" << "_3000";
    QTest::newRow("5 digits written") << "15000" << "" << "15000" << "15000";
    QTest::newRow("6 digits written keep the last 5") << "123456" << "" << "23456" << "23456";
    QTest::newRow("empty written") << "" << "" << "     " << "_____";
    QTest::newRow("written blank is unfilled") << "1 3" << "" << "  1 3" << "__1_3";
    // The digit rule applies to typing, not to writing: a letter set by the program stays and
    // counts as a filled place.
    QTest::newRow("written letter stays") << "12a45" << "" << "12a45" << "12a45";
    QTest::newRow("written letter aligned") << "7x" << "" << "   7x" << "___7x";

    // Typed digits fill from the cursor on and are not aligned, so 3000 typed leaves the last
    // place unfilled, where 3000 written leaves the first.
    QTest::newRow("cleared and typed from the first place") << "15000" << "SelectAll Del Home 3000" << "3000 "
                                                            << "3000_";
    QTest::newRow("emptied") << "15000" << "SelectAll Del" << "     " << "_____";
    // Six backspaces for five places: the last one comes at the start, where there is nothing more
    // to clear.
    QTest::newRow("emptied by backspace") << "15000" << "End Bksp Bksp Bksp Bksp Bksp Bksp" << "     "
                                          << "_____";
    QTest::newRow("typing overwrites, places never shift") << "15000" << "Home 78" << "78000" << "78000";
    QTest::newRow("typing into an unfilled place") << "3000" << "Home 4" << "43000" << "43000";
    QTest::newRow("typing past the last place refused") << "15000" << "End 9" << "15000" << "15000";
    QTest::newRow("letters refused") << "15000" << "Home a" << "15000" << "15000";
    // A refused letter must not move the cursor: x is dropped at the first place, and the 9 then
    // replaces the 1 there.
    QTest::newRow("refused letter then digit") << "15000" << "Home x9" << "95000" << "95000";
    QTest::newRow("blank refused") << "15000" << "Home Blank" << "15000" << "15000";
    QTest::newRow("minus refused") << "15000" << "Home -" << "15000" << "15000";
    QTest::newRow("delete leaves place unfilled") << "15000" << "Home Del" << " 5000" << "_5000";
    // Del clears a place and stays on it, so a second Del meets the same place and the 5 survives.
    // Only with Right in between does the next row clear the 5 too.
    QTest::newRow("delete keeps the cursor") << "15000" << "Home Del Del" << " 5000" << "_5000";
    QTest::newRow("delete, right, delete") << "15000" << "Home Del Right Del" << "  000" << "__000";
    QTest::newRow("delete at the end does nothing") << "15000" << "End Del" << "15000" << "15000";
    QTest::newRow("backspace leaves place unfilled") << "15000" << "End Bksp" << "1500 " << "1500_";
    // Backspace clears and steps back: 15000 becomes 150 with two unfilled places, and the 7 goes
    // into the fourth.
    QTest::newRow("backspace moves back") << "15000" << "End Bksp Bksp 7" << "1507 " << "1507_";
    QTest::newRow("backspace at the start does nothing") << "15000" << "Home Bksp" << "15000" << "15000";
    QTest::newRow("selection deleted") << "15000" << "Home Right ShiftRight ShiftRight Del" << "1  00"
                                       << "1__00";
    QTest::newRow("selection backspaced") << "15000" << "End ShiftLeft ShiftLeft Bksp" << "150  " << "150__";
    // The selection covers places two to four. They are all cleared first, then the 7 takes the
    // second, which leaves 1, 7, two unfilled places and the last 0.
    QTest::newRow("typing over a selection") << "15000" << "Home Right ShiftRight ShiftRight ShiftRight 7"
                                             << "17  0" << "17__0";
    QTest::newRow("typing over a selection goes on") << "15000" << "SelectAll 42" << "42   " << "42___";
    // A refused character must not clear the selection either, or one wrong key would empty the
    // field.
    QTest::newRow("letter over a selection keeps it") << "15000" << "SelectAll a" << "15000" << "15000";
    QTest::newRow("typing over a written letter") << "12a45" << "Home Right Right 3" << "12345" << "12345";
}

void TestMaskEdit::operations()
{
    QFETCH(QString, written);
    QFETCH(QString, keys);
    QFETCH(QString, text);
    QFETCH(QString, shown);

    QVERIFY(showActive());
    // Written before the field has the focus, so the keys act on a text that is already aligned.
    // Every row starts on a new form, since Qt Test calls init for each row.
    m_edit->SetText(written);
    m_edit->SetFocus();
    QTRY_VERIFY(field()->hasFocus());
    press(field(), keys);
    QCOMPARE(m_edit->Text(), text);
    QCOMPARE(field()->text(), shown);
}

void TestMaskEdit::textIsAlwaysFivePlaces()
{
    // Whatever the operator does, the text read keeps five characters.
    QVERIFY(showActive());
    m_edit->SetFocus();
    QTRY_VERIFY(field()->hasFocus());
    // The steps run on one field without a reset, each starting from what the one before left. In
    // the first, 1 to 5 fill the places and the other digits find none.
    const QStringList steps = {QStringLiteral("Home 1234567890"), QStringLiteral("SelectAll Del"),
                               QStringLiteral("End Bksp 9"), QStringLiteral("Home Del Del Del Del Del Del"),
                               QStringLiteral("Left Left ShiftLeft 5 abc")};
    for (const QString &step : steps) {
        press(field(), step);
        QCOMPARE(m_edit->Text().size(), 5);
        QCOMPARE(field()->text().size(), 5);
    }
}

void TestMaskEdit::pasteTakesDigitsOnly()
{
    QVERIFY(showActive());
    m_edit->SetFocus();
    QTRY_VERIFY(field()->hasFocus());
    // Pasting starts at the second place and ends at the first refused character: 4 and 2 go in, x
    // stops it and the 7 is not used. Had x merely been skipped, the result would be 14270.
    QGuiApplication::clipboard()->setText(QStringLiteral("42x7"));
    press(field(), QStringLiteral("Home Right"));
    QTest::keyClick(field(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(m_edit->Text(), QStringLiteral("14200"));

    // The clipboard gets another value first, so that finding 14200 there afterwards shows that
    // the cut itself put it there.
    QGuiApplication::clipboard()->setText(QStringLiteral("98"));
    press(field(), QStringLiteral("SelectAll"));
    QTest::keyClick(field(), Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(m_edit->Text(), QStringLiteral("     "));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("14200"));
}

void TestMaskEdit::escAfterChangeRestoresAndKeepsDialogOpen()
{
    // Written before the dialog opens, so the aligned text, with its leading blank, is what the
    // first Esc has to bring back.
    m_edit->SetText(QStringLiteral("3000"));
    bool openAfterFirstEsc = false;
    String afterFirstEsc;
    const TModalResult result = runModal([&] {
        press(field(), QStringLiteral("SelectAll Del Home 7"));
        QCOMPARE(m_edit->Text(), QStringLiteral("7    "));
        press(field(), QStringLiteral("Esc"));
        // Kept in locals and checked after the dialog has ended. If the steps never run, the flag
        // stays false and the test fails.
        openAfterFirstEsc = m_form->Modal() && m_form->ModalResult() == mrNone;
        afterFirstEsc = m_edit->Text();
        // The text is back to its start, so this Esc has nothing to undo and goes on to the Cancel
        // button.
        press(field(), QStringLiteral("Esc"));
    });
    QVERIFY(openAfterFirstEsc);
    QCOMPARE(afterFirstEsc, QStringLiteral(" 3000"));
    QCOMPARE(result, mrCancel);
}

void TestMaskEdit::escWithoutChangeClosesDialog()
{
    // Moving the cursor is no change, so the first Esc already closes the dialog.
    const TModalResult result = runModal([&] { press(field(), QStringLiteral("Home Right Esc")); });
    QCOMPARE(result, mrCancel);
    QCOMPARE(m_edit->Text(), QStringLiteral("15000"));
}

void TestMaskEdit::escRestoresTextOfLastFocus()
{
    String restored;
    const TModalResult result = runModal([&] {
        press(field(), QStringLiteral("Home 7"));
        // Leaving and entering again makes 75000 the text to return to. The 8 then gives 85000,
        // and Esc must lead back to 75000, not to 15000.
        m_other->SetFocus();
        QTRY_VERIFY(!field()->hasFocus());
        m_edit->SetFocus();
        QTRY_VERIFY(field()->hasFocus());
        press(field(), QStringLiteral("Home 8 Esc"));
        restored = m_edit->Text();
        QCOMPARE(m_form->ModalResult(), mrNone);
    });
    QCOMPARE(restored, QStringLiteral("75000"));
    // Esc was used up by the restore, so the dialog was still open when the steps ended and
    // runModal closed it.
    QCOMPARE(result, mrLeftOpen);
}

void TestMaskEdit::enterClosesDialogAsOk()
{
    const TModalResult result = runModal([&] {
        press(field(), QStringLiteral("Home 2"));
        QTest::keyClick(field(), Qt::Key_Return);
    });
    QCOMPARE(result, mrOk);
    // The digit typed just before Return is still in the field once the dialog has closed.
    QCOMPARE(m_edit->Text(), QStringLiteral("25000"));
}

int main(int argc, char **argv)
{
    // Widgets need the application object, so it is created before the test object and outlives
    // it.
    TApplication application(argc, argv);
    TestMaskEdit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ui_maskedit.moc"
