#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QJsonObject>
#include <optional>

// Reads a large request's JSON text for its shape without decoding its long
// texts: every member is decoded as QJsonDocument decodes it, except the
// long texts in "values", which are checked to be valid JSON texts and
// counted in UTF-16 code units (as QString counts them), and stand in the
// result as empty texts. Whatever it cannot read exactly as QJsonDocument
// would (escaped or repeated keys, lone surrogates, a long text elsewhere)
// gives nothing, and the request takes the full parse; so does any text
// that is not valid JSON, which the full parse then names.
class RequestSkim
{
public:
    // Shorter texts are decoded with the rest.
    static constexpr qsizetype kLongTextBytes = 4096;

    struct Result
    {
        QJsonObject message;                   // the long texts of "values" empty
        QHash<qsizetype, qsizetype> longTexts; // index in "values" -> UTF-16 length
    };

    static std::optional<Result> read(QByteArrayView json);
};
