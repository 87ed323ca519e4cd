#include "openeditems.h"

#include "serverlog.h"
#include "textsealer.h"

#include <algorithm>
#include <sodium.h>

namespace {

constexpr int kSealedTexts = OpenedItems::kTextCount - 1; // all but the title

// Plain text should not linger in freed memory.
void wipeFrom(QByteArray &texts, qsizetype start)
{
    if (texts.size() > start)
        sodium_memzero(texts.data() + start, size_t(texts.size() - start));
    texts.truncate(start);
}

// Room for `bytes` more without leaving plain text behind in the old block.
void makeRoom(QByteArray &texts, qsizetype bytes)
{
    if (texts.capacity() - texts.size() >= bytes)
        return;
    QByteArray grown;
    grown.reserve(std::max(2 * texts.capacity(), texts.size() + bytes));
    grown.append(texts);
    wipeFrom(texts, 0);
    texts = std::move(grown);
}

} // namespace

OpenedItems::OpenedItems(const TextSealer &sealer, int userId)
    : m_sealer(sealer)
    , m_userId(userId)
    , m_bindings(ItemTexts::bindings(userId, 0))
{
}

OpenedItems::~OpenedItems()
{
    wipeFrom(m_titles, 0);
    wipeFrom(m_openedTexts, 0);
}

void OpenedItems::add(const Item &item, const std::array<QByteArrayView, kTextCount> &stored)
{
    m_bindings[Title].itemId = item.id;
    makeRoom(m_titles, stored[Title].size());
    const qsizetype titleStart = m_titles.size();
    if (!openText(Title, stored[Title], m_titles)) {
        leaveOut(item.id);
        return;
    }
    m_items.push_back(item);
    m_leftOut.push_back(false);
    m_titleStarts.push_back(titleStart);
    for (int text = Title + 1; text < kTextCount; ++text) {
        m_sealedStarts.push_back(m_sealed.size());
        m_sealed.append(stored[size_t(text)]);
    }
}

QByteArrayView OpenedItems::title(qsizetype entry) const
{
    const qsizetype start = m_titleStarts[size_t(entry)];
    const qsizetype end = entry + 1 < size() ? m_titleStarts[size_t(entry) + 1] : m_titles.size();
    return QByteArrayView(m_titles).sliced(start, end - start);
}

bool OpenedItems::open(qsizetype entry)
{
    if (entry == m_opened)
        return true;
    if (m_leftOut[size_t(entry)])
        return false;
    m_opened = -1;
    wipeFrom(m_openedTexts, 0);
    const size_t first = size_t(entry) * kSealedTexts;
    const qsizetype end = first + kSealedTexts < m_sealedStarts.size()
                              ? m_sealedStarts[first + kSealedTexts]
                              : m_sealed.size();
    makeRoom(m_openedTexts, end - m_sealedStarts[first]);
    const int itemId = m_items[size_t(entry)].id;
    for (FieldBinding &binding : m_bindings)
        binding.itemId = itemId;
    for (int text = Title + 1; text < kTextCount; ++text) {
        const size_t index = first + size_t(text - 1);
        const qsizetype textEnd =
            index + 1 < m_sealedStarts.size() ? m_sealedStarts[index + 1] : m_sealed.size();
        m_openedStarts[size_t(text)] = m_openedTexts.size();
        const QByteArrayView stored =
            QByteArrayView(m_sealed).sliced(m_sealedStarts[index], textEnd - m_sealedStarts[index]);
        if (!openText(Text(text), stored, m_openedTexts)) {
            wipeFrom(m_openedTexts, 0);
            m_leftOut[size_t(entry)] = true;
            leaveOut(itemId);
            return false;
        }
    }
    m_opened = entry;
    return true;
}

QByteArrayView OpenedItems::text(Text text) const
{
    const qsizetype start = m_openedStarts[size_t(text)];
    const qsizetype end =
        text + 1 < kTextCount ? m_openedStarts[size_t(text) + 1] : m_openedTexts.size();
    return QByteArrayView(m_openedTexts).sliced(start, end - start);
}

bool OpenedItems::openText(Text text, QByteArrayView stored, QByteArray &plain)
{
    return m_sealer.openInto(m_bindings[size_t(text)], stored, plain, &m_reason);
}

void OpenedItems::leaveOut(int itemId)
{
    ServerLog::line(QStringLiteral("entry %1 of user %2 left out of the list: %3")
                        .arg(itemId)
                        .arg(m_userId)
                        .arg(m_reason));
}
