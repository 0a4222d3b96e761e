/*
 * A line edit of fixed places, each holding one digit or nothing. While a mask is set, m_places is
 * the real value and the text of the QLineEdit only a picture of it, which Show rebuilds. Typing,
 * pasting and input methods go character by character through Type; Type and Erase build the new
 * places with Cleared and hand them to Change, which stores them, notes the edit and calls Show.
 * Without a mask the events go to QLineEdit unchanged.
 */
#include "platform/ui/maskeditfield.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>

namespace {
constexpr QChar unfilled = QChar(0);

bool isDecimalDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

bool isCursorMove(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return event->matches(QKeySequence::SelectAll);
    }
}
} // namespace

MaskEditField::MaskEditField()
{
    setAcceptDrops(false);
    // Anything that still edits the text behind our back is put right at once.
    connect(this, &QLineEdit::textEdited, this, [this] {
        // Qt emits textEdited for the operator's edits but not for setText, so the setText in Show
        // does not come back here.
        if (Masked())
            Show(qMin(cursorPosition(), int(m_places.size())));
    });
}

void MaskEditField::SetMask(int places, QChar blank, bool alignRight)
{
    // Read before m_places is replaced, because both Masked and Value depend on the old mask.
    const QString text = Masked() ? Value() : QLineEdit::text();
    m_blank = blank;
    m_alignRight = alignRight;
    m_places = QString(places, unfilled);
    setAttribute(Qt::WA_InputMethodEnabled, places == 0);
    if (places > 0)
        setMaxLength(places);
    SetValue(text);
}

QString MaskEditField::Value() const
{
    if (!Masked())
        return QLineEdit::text();
    QString text = m_places;
    for (QChar &c : text)
        if (c == unfilled)
            c = QLatin1Char(' ');
    return text;
}

void MaskEditField::SetValue(const QString &text)
{
    if (!Masked()) {
        setText(text);
        return;
    }
    const int count = int(m_places.size());
    const QString kept = text.right(count);
    // With five places aligned to the right, "42" starts at place 3 and leaves 0 to 2 unfilled;
    // "1234567" was already cut to "34567" and starts at 0.
    const int first = m_alignRight ? count - int(kept.size()) : 0;
    m_places.fill(unfilled);
    for (int i = 0; i < kept.size(); ++i)
        m_places[first + i] = kept.at(i) == QLatin1Char(' ') ? unfilled : kept.at(i);
    // A written value is the one that Esc goes back to, not an edit of the operator's.
    m_atFocus = m_places;
    m_modified = false;
    Show(count);
}

void MaskEditField::keyPressEvent(QKeyEvent *event)
{
    if (!Masked()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    const int key = event->key();
    if (key == Qt::Key_Escape) {
        // Unchanged, the key goes on to the form, which closes a dialog with it.
        if (!m_modified) {
            event->ignore();
            return;
        }
        Change(m_atFocus, int(m_places.size()));
        // Lowered after Change, which has just raised it; a second Esc then goes on to the form.
        m_modified = false;
        return;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        event->ignore(); // for the form's default button
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        Copy();
    } else if (event->matches(QKeySequence::Cut)) {
        Cut();
    } else if (event->matches(QKeySequence::Paste)) {
        Paste(QClipboard::Clipboard);
    } else if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
        Erase(key == Qt::Key_Backspace);
    } else if (isCursorMove(event)) {
        QLineEdit::keyPressEvent(event);
    } else if (!event->text().isEmpty() && event->text().at(0).isPrint()
               && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        // One key event can carry several characters; the first one refused ends the input, and
        // those before it stay.
        for (QChar c : event->text())
            if (!Type(c))
                break;
    } else {
        event->ignore();
    }
}

void MaskEditField::focusInEvent(QFocusEvent *event)
{
    m_atFocus = m_places;
    m_modified = false;
    QLineEdit::focusInEvent(event);
}

void MaskEditField::inputMethodEvent(QInputMethodEvent *event)
{
    if (!Masked()) {
        QLineEdit::inputMethodEvent(event);
        return;
    }
    for (QChar c : event->commitString())
        if (!Type(c))
            break;
    event->accept();
}

void MaskEditField::mouseReleaseEvent(QMouseEvent *event)
{
    // QLineEdit would insert the selection into its own text on this release, past m_places, so
    // the event stops here even where the platform has no selection clipboard.
    if (Masked() && event->button() == Qt::MiddleButton) {
        if (QGuiApplication::clipboard()->supportsSelection())
            Paste(QClipboard::Selection);
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void MaskEditField::contextMenuEvent(QContextMenuEvent *event)
{
    if (!Masked()) {
        QLineEdit::contextMenuEvent(event);
        return;
    }
    // Replaces Qt's standard menu, whose actions would edit the text directly and not m_places.
    QMenu menu;
    menu.addAction(tr("Cu&t"), this, [this] { Cut(); })->setEnabled(hasSelectedText());
    menu.addAction(tr("&Copy"), this, [this] { Copy(); })->setEnabled(hasSelectedText());
    menu.addAction(tr("&Paste"), this, [this] { Paste(QClipboard::Clipboard); });
    menu.addAction(tr("Delete"), this, [this] { Erase(false); })->setEnabled(hasSelectedText());
    menu.addSeparator();
    menu.addAction(tr("Select All"), this, &QLineEdit::selectAll);
    menu.exec(event->globalPos());
}

// Puts a digit at the cursor or at the start of the selection, overwriting what is there; nothing
// shifts. With "12345" and "234" selected, a 9 leaves "1", "9", two unfilled places and "5", with
// the cursor before the third place. Anything but a digit, or a position behind the last place,
// beeps and returns false.
bool MaskEditField::Type(QChar c)
{
    int from = cursorPosition();
    int to = from;
    SelectionRange(from, to);
    if (!isDecimalDigit(c) || from >= m_places.size()) {
        QApplication::beep();
        return false;
    }
    QString places = Cleared(from, to);
    places[from] = c;
    Change(places, from + 1);
    return true;
}

// Empties the selection, or else one place before or after the cursor; later digits keep their
// places. Backspace moves the cursor back a place, while Delete leaves it. At either end the range
// stays empty and nothing changes.
void MaskEditField::Erase(bool backwards)
{
    int from = cursorPosition();
    int to = from;
    SelectionRange(from, to);
    if (from == to) {
        if (backwards && from > 0)
            --from;
        else if (!backwards && to < m_places.size())
            ++to;
    }
    Change(Cleared(from, to), from);
}

void MaskEditField::Copy() const
{
    int from = 0;
    int to = 0;
    SelectionRange(from, to);
    // Unfilled places are copied as blanks. Paste stops at a blank, since Type refuses it, so "1
    // 3" pastes only the 1.
    if (from < to)
        QGuiApplication::clipboard()->setText(Value().mid(from, to - from));
}

void MaskEditField::Cut()
{
    Copy();
    // Without a selection, Erase would empty the place after the cursor.
    if (hasSelectedText())
        Erase(false);
}

void MaskEditField::Paste(QClipboard::Mode mode)
{
    for (QChar c : QGuiApplication::clipboard()->text(mode))
        if (!Type(c))
            break;
}

// Leaves both arguments alone when nothing is selected, so callers must set them first to the
// range they want in that case.
void MaskEditField::SelectionRange(int &from, int &to) const
{
    if (!hasSelectedText())
        return;
    from = selectionStart();
    to = selectionEnd();
}

QString MaskEditField::Cleared(int from, int to) const
{
    QString places = m_places;
    for (int i = from; i < to; ++i)
        places[i] = unfilled;
    return places;
}

// m_modified rises only on a real difference, so retyping the same digit still lets Esc through to
// the form. Show runs either way, to move the cursor.
void MaskEditField::Change(const QString &places, int cursor)
{
    if (places != m_places) {
        m_places = places;
        m_modified = true;
    }
    Show(cursor);
}

void MaskEditField::Show(int cursor)
{
    QString shown = m_places;
    for (QChar &c : shown)
        if (c == unfilled)
            c = m_blank;
    setText(shown);
    // After setText, which moves the cursor to the end.
    setCursorPosition(cursor);
}
