#pragma once
// The line edit behind TMaskEdit. Qt's own input mask neither aligns a written
// text to the right nor reads unfilled places back as blanks, so the places are
// kept here and every key, paste and drop that would edit them is handled here.

#include <QClipboard>
#include <QLineEdit>

class MaskEditField : public QLineEdit
{
public:
    MaskEditField();

    void SetMask(int places, QChar blank, bool alignRight);
    bool Masked() const { return m_places.size() > 0; }

    QString Value() const;
    void SetValue(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    bool Type(QChar c);
    void Erase(bool backwards);
    void Copy() const;
    void Cut();
    void Paste(QClipboard::Mode mode);
    void SelectionRange(int &from, int &to) const;
    QString Cleared(int from, int to) const;
    void Change(const QString &places, int cursor);
    void Show(int cursor);

    QString m_places; // one character per place; a null character when unfilled
    QChar m_blank = QLatin1Char('_');
    bool m_alignRight = false;
    QString m_atFocus; // the places when the field last got the focus
    bool m_modified = false;
};
