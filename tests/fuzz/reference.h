#pragma once
// Plain models of the conversions under test, written apart from the program's
// own code so that the fuzz targets compare two readings of the same rule.

#include <QString>

#include <optional>

// Decimal text to integer: blanks before an optional sign, then ASCII digits to
// the end; nothing when the text is not such a number or leaves the 32-bit range.
std::optional<int> ReferenceStrToInt(const QString &text);

// The text that the timeout field's five digit places ("!99999;1;_") read back
// after a text was written: right-aligned, the last five characters of a longer
// text, blanks where nothing was written.
QString ReferenceMaskText(const QString &written);
