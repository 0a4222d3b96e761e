#include "platform/ui/maskedit.h"

#include "platform/ui/maskeditfield.h"

#include <QStringList>

TMaskEdit::TMaskEdit(TComponent *AOwner)
    : TControl(AOwner, new MaskEditField()), m_field(static_cast<MaskEditField *>(Widget()))
{
}

void TMaskEdit::SetEditMask(const String &mask)
{
    // The mask's fields: the places, whether literals are saved (no literal is
    // supported, so it does not matter), the character shown for an unfilled place.
    const QStringList fields = mask.split(QLatin1Char(';'));
    QString places = fields.value(0);
    const bool alignRight = places.startsWith(QLatin1Char('!'));
    if (alignRight)
        places.remove(0, 1);
    for (QChar c : places)
        if (c != QLatin1Char('9'))
            throw EInvalidOperation(QStringLiteral("Unsupported edit mask \"%1\"").arg(mask));
    const QString blank = fields.value(2);
    m_field->SetMask(int(places.size()), blank.isEmpty() ? QLatin1Char('_') : blank.at(0), alignRight);
}

void TMaskEdit::SetMaxLength(int length)
{
    if (!m_field->Masked())
        m_field->setMaxLength(length);
}

String TMaskEdit::Text() const { return m_field->Value(); }

void TMaskEdit::SetText(const String &text) { m_field->SetValue(text); }
