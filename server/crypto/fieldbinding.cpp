/*
 * Builds the associated data that ties a sealed value to its place, by appending fixed labels,
 * decimal numbers and the field name to one buffer. Changing a single byte of this layout makes
 * values sealed earlier impossible to open.
 */
#include "fieldbinding.h"

#include <charconv>
#include <string_view>

namespace {

void appendText(FieldBinding::AssociatedData &out, std::string_view text)
{
    out.append(text.data(), qsizetype(text.size()));
}

void appendNumber(FieldBinding::AssociatedData &out, qint64 number)
{
    char digits[24];
    // The longest qint64 takes 20 characters with its sign, so 24 suffice; to_chars adds no
    // terminator, hence the length from its end pointer.
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out.append(digits, end - digits);
}

} // namespace

FieldBinding::AssociatedData FieldBinding::associatedData() const
{
    AssociatedData out;
    appendText(out, "keldrona-item-v1|user=");
    appendNumber(out, userId);
    appendText(out, "|item=");
    appendNumber(out, itemId);
    appendText(out, "|field=");
    // Field names are column names, plain ASCII: their UTF-8 bytes as they
    // are, in one pass.
    const qsizetype nameStart = out.size();
    out.resize(nameStart + field.size());
    char *to = out.data() + nameStart;
    for (const QChar unit : field) {
        if (unit.unicode() >= 0x80) {
            const QByteArray name = field.toUtf8();
            out.resize(nameStart);
            out.append(name.constData(), name.size());
            return out;
        }
        *to++ = char(unit.unicode());
    }
    return out;
}
