#include "platform/ui/memo.h"

#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

namespace {
// The plain-text layout is lazy: blocks off screen are not laid out again after a
// width change and report no rows until they are.
int blockRows(const QTextBlock &block)
{
    auto *layout = qobject_cast<QPlainTextDocumentLayout *>(block.document()->documentLayout());
    layout->ensureBlockLayout(block);
    return block.layout()->lineCount();
}
} // namespace

TMemo::TMemo(TComponent *AOwner)
    : TControl(AOwner, new QPlainTextEdit()), m_edit(static_cast<QPlainTextEdit *>(Widget()))
{
    m_edit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With undo on, the document keeps the text of every removed line in its piece
    // table, emptied undo stacks or not: a log that runs for months would grow
    // without end.
    m_edit->document()->setUndoRedoEnabled(false);
}

int TMemo::LinesCount() const
{
    const QTextDocument *doc = m_edit->document();
    int rows = 0;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        rows += blockRows(block);
    if (doc->lastBlock().length() <= 1)
        --rows; // the empty row behind the last break
    return rows;
}

void TMemo::LinesAdd(const String &line)
{
    QTextCursor cursor(m_edit->document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    if (cursor.block().length() > 1)
        cursor.insertBlock();
    cursor.insertText(line);
    cursor.insertBlock();
    cursor.endEditBlock();
    // The caret follows the new line, so the latest entry is in view.
    m_edit->setTextCursor(cursor);
    m_edit->ensureCursorVisible();
}

void TMemo::LinesDeleteFirst()
{
    QTextDocument *doc = m_edit->document();
    const QTextBlock first = doc->begin();
    QTextCursor cursor(doc);
    if (blockRows(first) > 1) {
        const QTextLine row = first.layout()->lineAt(0);
        cursor.setPosition(first.position() + row.textStart());
        cursor.setPosition(first.position() + row.textStart() + row.textLength(), QTextCursor::KeepAnchor);
    } else if (first.next().isValid()) {
        cursor.setPosition(first.next().position(), QTextCursor::KeepAnchor);
    } else {
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    }
    cursor.removeSelectedText();
}

String TMemo::Text() const { return m_edit->toPlainText(); }

void TMemo::SetWordWrap(bool value)
{
    m_edit->setLineWrapMode(value ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void TMemo::SetScrollBarsVertical()
{
    // Always on: a bar that comes and goes would narrow the text and change the
    // wrapping, and with it the count of rows.
    m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void TMemo::SetReadOnly(bool value) { m_edit->setReadOnly(value); }
