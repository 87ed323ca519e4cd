/*
 * Turns free texts into a list of distinct lower-case words for the estimator. Each text goes
 * through add, which splits it, and addWord, which drops short and repeated words, so the list
 * keeps the order of first appearance.
 */
#include "knownwords.h"

#include <QRegularExpression>

namespace {
// Shorter parts ("jo", "de") are in every dictionary already and would
// only make matching slower.
constexpr qsizetype kShortestPart = 3;
} // namespace

KnownWords::KnownWords(const QStringList &texts)
{
    for (const QString &text : texts)
        add(text);
}

KnownWords KnownWords::plus(const QStringList &texts) const
{
    KnownWords result = *this;
    for (const QString &text : texts)
        result.add(text);
    return result;
}

QStringList KnownWords::words() const
{
    QStringList result;
    for (const QByteArray &word : m_words)
        result.append(QString::fromUtf8(word));
    return result;
}

// The pointers hold only while this object lives and its word list is unchanged, so the caller
// must keep it until the estimate is done.
std::vector<const char *> KnownWords::dictionary() const
{
    std::vector<const char *> result;
    result.reserve(m_words.size() + 1);
    for (const QByteArray &word : m_words)
        result.push_back(word.constData());
    result.push_back(nullptr);
    return result;
}

// "Blue-Sky 42" gives "blue-sky 42", then "blue" and "sky". Without an "@" the first split yields
// the whole text again, which addWord drops as a repeat.
void KnownWords::add(const QString &text)
{
    const QString whole = text.trimmed().toLower();
    addWord(whole);
    static const QRegularExpression addressParts(QStringLiteral("@"));
    for (const QString &part : whole.split(addressParts, Qt::SkipEmptyParts))
        addWord(part);
    static const QRegularExpression notLetters(QStringLiteral("[^\\p{L}]+"));
    for (const QString &part : whole.split(notLetters, Qt::SkipEmptyParts))
        addWord(part);
}

void KnownWords::addWord(const QString &word)
{
    if (word.size() < kShortestPart)
        return;
    // A NUL would end the word early for the estimator.
    QByteArray bytes = word.toUtf8();
    bytes.replace('\0', QByteArray());
    for (const QByteArray &known : m_words) {
        if (known == bytes)
            return;
    }
    m_words.push_back(bytes);
}
