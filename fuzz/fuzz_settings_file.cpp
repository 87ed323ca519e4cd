// The settings file parser on any bytes: an untouched file is written back
// byte for byte, and a value written is read back, also after a reload.
#include "fuzzcheck.h"
#include "inidocument.h"

#include <cstddef>
#include <cstdint>

namespace {

struct SettingKey
{
    const char *section;
    const char *key;
};

constexpr SettingKey kKeys[] = {
    {"Remote Server", "Server IP"},
    {"Remote Server", "Server port"},
    {"User Details", "Login Email"},
};

// What a value reads back as: line breaks cannot be kept in one line.
QString storedForm(QString value)
{
    return value.replace(u'\r', u' ').replace(u'\n', u' ');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const SettingKey &target = kKeys[data[0] % std::size(kKeys)];
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1),
                           static_cast<qsizetype>(size - 1));
    // The bytes after the last NUL, if any, are the value to write.
    const qsizetype split = bytes.lastIndexOf('\0');
    const QByteArray file = split < 0 ? bytes : bytes.left(split);
    const QString value = split < 0 ? QString() : QString::fromUtf8(bytes.mid(split + 1));

    IniDocument document = IniDocument::parse(file);
    fuzzCheck(document.serialise() == file, "an untouched file is written back unchanged");

    const QString section = QString::fromLatin1(target.section);
    const QString key = QString::fromLatin1(target.key);
    document.setValue(section, key, value);
    fuzzCheck(document.value(section, key) == storedForm(value), "a value written reads back");
    const IniDocument reloaded = IniDocument::parse(document.serialise());
    fuzzCheck(reloaded.value(section, key) == storedForm(value),
              "a value written survives a reload");
    return 0;
}
