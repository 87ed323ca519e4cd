/*
 * Builds JSON table texts with awkward cells and a note of chosen length, and reads a text through
 * Qt's JSON parser and decodeValue. That second, slower route is the yardstick for the table
 * reader.
 */
#include "hardtable.h"

#include <QJsonDocument>
#include <QJsonObject>

QByteArray hardRows(qsizetype noteLength)
{
    return R"([["2026-03-29T00:59:59.999Z","say \"hi\" \\ back\\slash \/","",1,true],)"
           R"(["2026-10-25T01:00:00.000+02:00","\u00e9t\u00E9 \ud83d\ude00 \u20ac",)"
           R"("tab\there\r\nline\b\f \u0001\u001f\u0000",-2147483648,false],)"
           R"(["1969-12-31T23:59:59.999Z","Grüße 日本 😀",")" +
           QByteArray(noteLength, 'n') +
           R"(",2147483647,true],)"
           R"(["2026-03-29T02:30:00.000","","",0,false]])";
}

QByteArray hardTable(qsizetype noteLength)
{
    return R"({"columns":[{"name":"EntryDate","kind":"datetime"},{"name":"Title","kind":"text"},)"
           R"({"name":"Note","kind":"text"},{"name":"ItemID","kind":"integer"},)"
           R"({"name":"Favourite","kind":"boolean"}],"rows":)" +
           hardRows(noteLength) + R"(,"continued":true})";
}

std::optional<WireTable> genericTable(const QByteArray &json)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    QString error;
    // A parse failure ends here, since Qt then hands back a null document whose object is empty.
    if (parseError.error != QJsonParseError::NoError)
        return std::nullopt;
    // The reason for a refusal is dropped; callers learn whether there is a table.
    const auto table = decodeValue(ValueKind::Table, document.object(), &error);
    return table ? std::optional(table->value<WireTable>()) : std::nullopt;
}
