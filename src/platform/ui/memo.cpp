#include "platform/ui/memo.h"

#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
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

int documentRows(const QTextDocument *doc)
{
    int rows = 0;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        rows += blockRows(block);
    if (doc->lastBlock().length() <= 1)
        --rows; // the empty row behind the last break
    return rows;
}

// Where the row after the one that begins at the position begins: the next row
// of a wrapped line, the next line, or the end. The rest of a wrapped line that
// loses its first row wraps into the rows that followed it.
int nextRowStart(const QTextDocument *doc, int position)
{
    const QTextBlock block = doc->findBlock(position);
    const int rows = blockRows(block);
    const int row = block.layout()->lineForTextPosition(position - block.position()).lineNumber();
    if (row + 1 < rows)
        return block.position() + block.layout()->lineAt(row + 1).textStart();
    if (block.next().isValid())
        return block.next().position();
    return doc->characterCount() - 1;
}

void appendLine(QTextCursor &cursor, const String &line)
{
    if (cursor.block().length() > 1)
        cursor.insertBlock();
    cursor.insertText(line);
    cursor.insertBlock();
}
} // namespace

class MemoEdit : public QPlainTextEdit
{
public:
    explicit MemoEdit(TMemo &memo) : m_memo(memo) {}

protected:
    void showEvent(QShowEvent *event) override
    {
        QPlainTextEdit::showEvent(event);
        m_memo.Settle();
    }

private:
    TMemo &m_memo;
};

TMemo::TMemo(TComponent *AOwner) : TControl(AOwner, new MemoEdit(*this)), m_edit(static_cast<MemoEdit *>(Widget()))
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
    if (SetAside())
        return m_keptRows + static_cast<int>(m_aside.size());
    return documentRows(m_edit->document());
}

void TMemo::LinesAdd(const String &line)
{
    if (SetAside() || !m_edit->isVisible()) {
        BeginSetAside();
        m_aside.push_back(line);
    } else {
        QTextCursor cursor(m_edit->document());
        cursor.movePosition(QTextCursor::End);
        cursor.beginEditBlock();
        appendLine(cursor, line);
        cursor.endEditBlock();
        // The caret follows the new line, so the latest entry is in view.
        m_edit->setTextCursor(cursor);
        m_edit->ensureCursorVisible();
    }
    if (OnLineAdded)
        OnLineAdded(line);
}

void TMemo::LinesDeleteFirst()
{
    QTextDocument *doc = m_edit->document();
    if (SetAside() || !m_edit->isVisible()) {
        // The document's rows were laid out before the memo was hidden.
        BeginSetAside();
        if (m_keptRows > 0) {
            m_keptFrom = nextRowStart(doc, m_keptFrom);
            --m_keptRows;
        } else if (!m_aside.empty()) {
            m_aside.pop_front();
        }
        return;
    }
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

void TMemo::BeginSetAside()
{
    if (SetAside())
        return;
    m_keptRows = documentRows(m_edit->document());
    m_keptFrom = 0;
}

void TMemo::Settle()
{
    if (!SetAside())
        return;
    QTextCursor cursor(m_edit->document());
    cursor.beginEditBlock();
    cursor.setPosition(m_keptFrom, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.movePosition(QTextCursor::End);
    for (const String &line : m_aside)
        appendLine(cursor, line);
    cursor.endEditBlock();
    m_aside.clear();
    m_keptRows = -1;
    m_keptFrom = 0;
    m_edit->setTextCursor(cursor);
    m_edit->ensureCursorVisible();
}

String TMemo::Text() const
{
    if (!SetAside())
        return m_edit->toPlainText();
    // The text as it will stand once the memo is shown, put together apart.
    QTextDocument text;
    text.setPlainText(m_edit->toPlainText().mid(m_keptFrom));
    QTextCursor cursor(&text);
    cursor.movePosition(QTextCursor::End);
    for (const String &line : m_aside)
        appendLine(cursor, line);
    return text.toPlainText();
}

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
