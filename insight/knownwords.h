#pragma once

#include <QByteArray>
#include <QStringList>
#include <vector>

// Words a password built from them gets no credit for: the user's e-mail and
// names, an entry's title and login. Each text counts whole, and so do its
// parts (the e-mail's local part and domain, the runs of letters), in lower
// case, since the estimator compares its dictionaries in lower case.
class KnownWords
{
public:
    KnownWords() = default;
    explicit KnownWords(const QStringList &texts);

    // The given words followed by these.
    KnownWords plus(const QStringList &texts) const;

    QStringList words() const;

    // For the estimator: pointers into this object's words, the last one null.
    std::vector<const char *> dictionary() const;

private:
    void add(const QString &text);
    void addWord(const QString &word);

    std::vector<QByteArray> m_words;
};
