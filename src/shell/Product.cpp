/*
 * Builds each text and the icon afresh on every call and keeps no state, so a change to a name
 * here reaches the callers at their next call.
 */
#include "shell/Product.h"

String ApplicationTitle() { return QStringLiteral("Zelva-1 ООО \"Ferrolin\" "); }
String ProductTitle() { return QStringLiteral("Учёт газа на факел"); }
String ProductTitleLine1() { return QStringLiteral("Учёт газа,"); }
String ProductTitleLine2() { return QStringLiteral("сбрасываемого на факел"); }
String MakerLine() { return QStringLiteral("© ООО \"Ferrolin\", 2006"); }
String MakerMail() { return QStringLiteral("support@ferrolin.example"); }
String MakerPhone() { return QStringLiteral("+7 (000) 000-00-00"); }
TIcon ProductIcon() { return TIcon::Disc(clMaroon, QStringLiteral("Q"), clYellow); }
