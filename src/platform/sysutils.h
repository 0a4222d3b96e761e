#pragma once
// The runtime's texts, errors and conversions that the program relies on.

#include <QString>

#include <exception>
#include <string>

using String = QString;

// Base of every error the program raises or catches; carries a message.
class Exception : public std::exception
{
public:
    explicit Exception(const String &message);
    ~Exception() override;
    const char *what() const noexcept override;

    String Message;

private:
    std::string m_utf8;
};

class EConvertError : public Exception { using Exception::Exception; };
class EInvalidOperation : public Exception { using Exception::Exception; };

// A date and time as one number: days since 30 December 1899 with the time of day
// as the fraction, no time zone. A distinct type so that bound values keep their kind.
struct TDateTime
{
    double Val = 0.0;
    constexpr TDateTime() = default;
    constexpr explicit TDateTime(double v) : Val(v) {}
    friend constexpr bool operator==(TDateTime a, TDateTime b) { return a.Val == b.Val; }
};

// Decimal text to integer: leading blanks skipped, an optional sign, then digits
// only; anything else (trailing blanks, letters, an empty text) raises EConvertError.
int StrToInt(const String &text);
String IntToStr(int value);

// General format with 15 significant digits and the system's decimal separator.
String FloatToStr(double value);

TDateTime Now();
// Raises EConvertError unless the fields form a calendar date (Gregorian rule)
// and a time of day.
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second);
bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, TDateTime &result);
void DecodeDateTime(TDateTime value, int &year, int &month, int &day, int &hour, int &minute, int &second);

// The system's long time format (without a time zone) and short date format.
String TimeToStr(TDateTime value);
String DateToStr(TDateTime value);

// Holds the thread for the given time without handling any event.
void Sleep(unsigned milliseconds);

// The folder part of a path, with its trailing separator.
String ExtractFilePath(const String &path);
