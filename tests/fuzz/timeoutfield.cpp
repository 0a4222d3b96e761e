/*
 * The platform variable comes before the application, which reads it on construction; the
 * application comes before any widget.
 */
#include "timeoutfield.h"

#include "platform/ui/maskedit.h"

#include <QApplication>

TMaskEdit *CreateTimeoutField(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(*argc, *argv);
    auto *field = new TMaskEdit(nullptr);
    field->SetEditMask(QStringLiteral("!99999;1;_"));
    field->SetMaxLength(5);
    return field;
}
