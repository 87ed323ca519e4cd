#include "openeditems.h"

#include <algorithm>
#include <sodium.h>

OpenedItems::~OpenedItems()
{
    dropTextsFrom(0);
}

QByteArrayView OpenedItems::text(qsizetype row, Text text) const
{
    const size_t index = size_t(row) * kTextCount + size_t(text);
    const qsizetype start = m_starts[index];
    const qsizetype end = index + 1 < m_starts.size() ? m_starts[index + 1] : m_texts.size();
    return QByteArrayView(m_texts).sliced(start, end - start);
}

void OpenedItems::makeRoom(qsizetype bytes)
{
    if (m_texts.capacity() - m_texts.size() >= bytes)
        return;
    QByteArray grown;
    grown.reserve(std::max(2 * m_texts.capacity(), m_texts.size() + bytes));
    grown.append(m_texts);
    dropTextsFrom(0);
    m_texts = std::move(grown);
}

void OpenedItems::dropTextsFrom(qsizetype start)
{
    if (m_texts.size() > start)
        sodium_memzero(m_texts.data() + start, size_t(m_texts.size() - start));
    m_texts.truncate(start);
}
