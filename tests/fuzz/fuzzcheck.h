/*
 * Turns a false property into a message on stderr and an abort. The macros evaluate the property
 * at the place of use and hand its source text, file and line to functions that never return, so
 * code after a check may rely on it.
 */
#pragma once
// A failed property check ends the run as a sanitizer report does, so libFuzzer
// keeps the input that shows it.

#include <QString>

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void FuzzFail(const char *what, const char *file, int line)
{
    std::fprintf(stderr, "==fuzz check failed: %s at %s:%d\n", what, file, line);
    std::abort();
}

[[noreturn]] inline void FuzzFailText(const char *what, const QString &got, const QString &expected, const char *file,
                                      int line)
{
    // qPrintable converts to the local 8-bit encoding, so texts that differ can look alike in the
    // message.
    std::fprintf(stderr, "==fuzz check failed: %s at %s:%d\n  got      \"%s\"\n  expected \"%s\"\n", what, file, line,
                 qPrintable(got), qPrintable(expected));
    std::abort();
}

// The do-while makes the macro a single statement, which can stand unbraced before an else.
#define FUZZ_CHECK(cond)                                                                                              \
    do {                                                                                                              \
        if (!(cond))                                                                                                  \
            FuzzFail(#cond, __FILE__, __LINE__);                                                                      \
    } while (0)

// Each argument is evaluated once, into a local copy. An argument must not itself use the name
// fuzzGot or fuzzExpected, as it would then refer to the macro's own variable.
#define FUZZ_CHECK_TEXT(got, expected)                                                                                \
    do {                                                                                                              \
        const QString fuzzGot = (got), fuzzExpected = (expected);                                                     \
        if (fuzzGot != fuzzExpected)                                                                                  \
            FuzzFailText(#got " == " #expected, fuzzGot, fuzzExpected, __FILE__, __LINE__);                           \
    } while (0)
