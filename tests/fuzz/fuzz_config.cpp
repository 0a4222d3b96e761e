// The configuration file QORT.cfg as an operator or an installer may leave it:
// any bytes. Its reading must give what the C runtime's formatted reads ("%d",
// then five "%s") give on the same bytes, or fail where the 80-byte buffers
// would overflow or the file ends early; the period token then goes through the
// settings dialog's mask edit and the integer conversion, as at every showing of
// the main window.

#include "fuzzcheck.h"
#include "reference.h"
#include "timeoutfield.h"

#include "platform/ui/maskedit.h"
#include "shell/ConfigFile.h"

#include <QByteArray>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace {

// What the C runtime's formatted input reads from the bytes: each token as the C
// string its 80-byte buffer holds, or nothing when a read finds no token or one
// that does not fit the buffer.
std::optional<std::string> cWord(FILE *file)
{
    std::fscanf(file, " ");
    const long start = std::ftell(file);
    char *word = nullptr;
    const int read = std::fscanf(file, "%ms", &word);
    const long length = std::ftell(file) - start;
    std::unique_ptr<char, decltype(&std::free)> owner(word, &std::free);
    if (read != 1 || length >= 80)
        return std::nullopt;
    return std::string(word);
}

std::optional<TConfigTokens> cRuntimeReading(const QByteArray &text)
{
    if (text.isEmpty())
        return std::nullopt;
    QByteArray copy = text;
    FILE *file = fmemopen(copy.data(), size_t(copy.size()), "r");
    if (!file)
        std::abort();
    int ignored = 0;
    std::fscanf(file, "%d", &ignored);
    std::optional<std::string> words[5];
    for (auto &word : words)
        if (!(word = cWord(file)))
            break;
    std::fclose(file);
    for (const auto &word : words)
        if (!word)
            return std::nullopt;
    const auto text8 = [](const std::string &s) { return QString::fromLocal8Bit(s.data(), qsizetype(s.size())); };
    return TConfigTokens{text8(*words[0]), text8(*words[1]), text8(*words[2]), text8(*words[3]), text8(*words[4])};
}

TMaskEdit *timeoutField;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    timeoutField = CreateTimeoutField(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<TConfigTokens> expected = cRuntimeReading(text);

    TConfigTokens tokens;
    try {
        tokens = ParseConfigText(text);
    } catch (const EConvertError &) {
        FUZZ_CHECK(!expected);
        return 0;
    }
    FUZZ_CHECK(expected);
    FUZZ_CHECK_TEXT(tokens.DbName, expected->DbName);
    FUZZ_CHECK_TEXT(tokens.DbUser, expected->DbUser);
    FUZZ_CHECK_TEXT(tokens.DbPassword, expected->DbPassword);
    FUZZ_CHECK_TEXT(tokens.Period, expected->Period);
    FUZZ_CHECK_TEXT(tokens.RouterAddress, expected->RouterAddress);

    timeoutField->SetText(tokens.Period);
    const String period = timeoutField->Text();
    FUZZ_CHECK_TEXT(period, ReferenceMaskText(tokens.Period));
    const std::optional<int> value = ReferenceStrToInt(period);
    try {
        const int converted = StrToInt(period);
        FUZZ_CHECK(value && converted == *value);
    } catch (const EConvertError &) {
        FUZZ_CHECK(!value);
    }
    return 0;
}
