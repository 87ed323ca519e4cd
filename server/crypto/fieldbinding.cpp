#include "fieldbinding.h"

#include <algorithm>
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
    // Field names are column names, plain ASCII: their UTF-8 bytes as they are.
    if (std::all_of(field.begin(), field.end(), [](QChar unit) { return unit.unicode() < 0x80; })) {
        for (const QChar unit : field)
            out.append(char(unit.unicode()));
        return out;
    }
    const QByteArray name = field.toUtf8();
    out.append(name.constData(), name.size());
    return out;
}
