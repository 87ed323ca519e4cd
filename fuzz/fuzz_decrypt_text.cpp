// DecryptText on any text (the input's bytes as UTF-16 code units): it
// returns, yields only characters that can be scrambled again, and a text it
// can scramble comes back from EncryptText unchanged.
#include "fuzzcheck.h"
#include "unit_encryption.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QString text;
    for (size_t i = 0; i + 1 < size; i += 2)
        text.append(QChar(static_cast<char16_t>(data[i] | data[i + 1] << 8)));

    const QString plain = DecryptText(text);
    fuzzCheck(CanScrambleText(plain), "DecryptText yields only U+0000..U+00FF");
    fuzzCheck(DecryptText(EncryptText(plain)) == plain,
              "what DecryptText gives can be stored again");

    if (CanScrambleText(text)) {
        const QString scrambled = EncryptText(text);
        fuzzCheck(scrambled.size() == 8 * text.size(), "eight symbols per character");
        fuzzCheck(DecryptText(scrambled) == text, "scrambling round trip");
    }
    return 0;
}
