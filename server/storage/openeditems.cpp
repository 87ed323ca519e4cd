/*
 * Holds a list's texts end to end in a few byte buffers, with vectors of offsets marking where
 * each begins. Adding an entry opens its title and copies the other texts still sealed; these are
 * opened later, ahead in order or on request, and text() then reads slices of the entry selected
 * by open(). When a list goes, its plain text is wiped and its memory may stay with the thread for
 * the next list, counted against a total shared by all threads.
 */
#include "openeditems.h"

#include "serverlog.h"
#include "textsealer.h"

#include <algorithm>
#include <atomic>
#include <sodium.h>
#include <utility>

namespace {

constexpr int kSealedTexts = OpenedItems::kTextCount - 1; // all but the title
// What all threads together keep for their next lists: one list of about
// 60,000 entries of ordinary texts, or several smaller ones.
constexpr qsizetype kKeptBytes = 32 * 1024 * 1024;
std::atomic<qsizetype> keptTotal{0};

bool reserveKept(qsizetype bytes)
{
    // A failed exchange reloads total, so the limit is tested again against what other threads
    // have reserved meanwhile.
    qsizetype total = keptTotal.load();
    do {
        if (total + bytes > kKeptBytes)
            return false;
    } while (!keptTotal.compare_exchange_weak(total, total + bytes));
    return true;
}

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
    // At least doubles, so that repeated adds seldom copy. With capacity 100, size 90 and 50 more
    // bytes it reserves 200; with 150 more, 240.
    grown.reserve(std::max(2 * texts.capacity(), texts.size() + bytes));
    grown.append(texts);
    wipeFrom(texts, 0);
    texts = std::move(grown);
}

} // namespace

// Takes the thread's kept buffers and leaves empty ones, so a second list alive on the same thread
// starts with its own. What was taken no longer counts as kept.
OpenedItems::OpenedItems(const TextSealer &sealer, int userId)
    : m_sealer(sealer)
    , m_userId(userId)
    , m_bindings(ItemTexts::bindings(userId, 0))
    , m_buffers(std::exchange(kept(), {}))
{
    keptTotal -= m_buffers.bytes();
}

OpenedItems::~OpenedItems()
{
    wipeFrom(m_buffers.titles, 0);
    wipeFrom(m_buffers.openedTexts, 0);
    wipeFrom(m_buffers.aheadTexts, 0);
    // A list moved from leaves empty buffers: the larger are kept.
    const qsizetype bytes = m_buffers.bytes();
    const qsizetype keptBytes = kept().bytes();
    // Only the growth is reserved: replacing 2 MiB of kept buffers with 5 MiB asks for 3. When
    // refused, the thread keeps its earlier buffers and these are freed.
    if (bytes <= keptBytes || !reserveKept(bytes - keptBytes))
        return;
    // Emptying keeps the capacity, which is what the next list reuses. The sealed texts need no
    // wiping.
    m_buffers.items.clear();
    m_buffers.leftOut.clear();
    m_buffers.titleStarts.clear();
    m_buffers.sealedStarts.clear();
    m_buffers.aheadStarts.clear();
    m_buffers.sealed.truncate(0);
    kept() = std::move(m_buffers);
}

OpenedItems::Buffers &OpenedItems::kept()
{
    // Given back to the shared budget when its thread ends.
    struct Kept
    {
        Buffers buffers;
        ~Kept() { keptTotal -= buffers.bytes(); }
    };
    thread_local Kept kept;
    return kept.buffers;
}

qsizetype OpenedItems::Buffers::bytes() const
{
    // Counts capacity, not size, since that is the memory held; leftOut takes one bit an entry.
    return qsizetype(items.capacity() * sizeof(Item) + leftOut.capacity() / 8 +
                     (titleStarts.capacity() + sealedStarts.capacity() + aheadStarts.capacity()) *
                         sizeof(qsizetype)) +
           titles.capacity() + sealed.capacity() + openedTexts.capacity() + aheadTexts.capacity();
}

void OpenedItems::add(const Item &item, const std::array<QByteArrayView, kTextCount> &stored)
{
    m_bindings[Title].itemId = item.id;
    makeRoom(m_buffers.titles, stored[Title].size());
    const qsizetype titleStart = m_buffers.titles.size();
    if (!openText(Title, stored[Title], m_buffers.titles)) {
        leaveOut(item.id);
        return;
    }
    // Pushed only after the title opened, so items, leftOut and titleStarts keep one element an
    // entry and share an index.
    m_buffers.items.push_back(item);
    m_buffers.leftOut.push_back(false);
    m_buffers.titleStarts.push_back(titleStart);
    for (int text = Title + 1; text < kTextCount; ++text) {
        m_buffers.sealedStarts.push_back(m_buffers.sealed.size());
        m_buffers.sealed.append(stored[size_t(text)]);
    }
}

QByteArrayView OpenedItems::title(qsizetype entry) const
{
    const qsizetype start = m_buffers.titleStarts[size_t(entry)];
    const qsizetype end =
        entry + 1 < size() ? m_buffers.titleStarts[size_t(entry) + 1] : m_buffers.titles.size();
    return QByteArrayView(m_buffers.titles).sliced(start, end - start);
}

bool OpenedItems::openAhead()
{
    // Four starts are stored for each entry handled, so 12 starts mean entries 0 to 2 are done and
    // entry 3 is next.
    const qsizetype entry = qsizetype(m_buffers.aheadStarts.size()) / kSealedTexts;
    if (entry == size())
        return false;
    std::array<qsizetype, kTextCount> starts{};
    // An entry that fails still gets four equal starts, as empty texts; without them the entries
    // after it would be looked up at the wrong place.
    if (!openOthers(entry, m_buffers.aheadTexts, starts.data()))
        starts.fill(m_buffers.aheadTexts.size());
    m_buffers.aheadStarts.insert(m_buffers.aheadStarts.end(), starts.begin() + 1, starts.end());
    return true;
}

bool OpenedItems::open(qsizetype entry)
{
    if (entry == m_opened)
        return true;
    if (m_buffers.leftOut[size_t(entry)])
        return false;
    // Cleared first, so that a failure below cannot leave the earlier entry marked as open after
    // its texts were wiped.
    m_opened = -1;
    const qsizetype openedAhead = qsizetype(m_buffers.aheadStarts.size()) / kSealedTexts;
    if (entry < openedAhead) {
        // Entry 2 has starts 8 to 11, copied to slots 1 to 4 because slot 0 belongs to the title.
        // The end is fixed now, since openAhead() may append more texts later.
        const auto first = m_buffers.aheadStarts.begin() + entry * kSealedTexts;
        std::copy_n(first, kSealedTexts, m_openedStarts.begin() + 1);
        m_openedEnd =
            entry + 1 < openedAhead ? *(first + kSealedTexts) : m_buffers.aheadTexts.size();
        m_openedWasAhead = true;
    } else {
        wipeFrom(m_buffers.openedTexts, 0);
        if (!openOthers(entry, m_buffers.openedTexts, m_openedStarts.data()))
            return false;
        m_openedEnd = m_buffers.openedTexts.size();
        m_openedWasAhead = false;
    }
    m_opened = entry;
    return true;
}

bool OpenedItems::openOthers(qsizetype entry, QByteArray &plain, qsizetype *starts)
{
    const size_t first = size_t(entry) * kSealedTexts;
    const qsizetype end = first + kSealedTexts < m_buffers.sealedStarts.size()
                              ? m_buffers.sealedStarts[first + kSealedTexts]
                              : m_buffers.sealed.size();
    const qsizetype start = plain.size();
    // Room for all four at once, judged by their sealed length, so that opening them does not move
    // the buffer and leave plain text behind.
    makeRoom(plain, end - m_buffers.sealedStarts[first]);
    const int itemId = m_buffers.items[size_t(entry)].id;
    for (FieldBinding &binding : m_bindings)
        binding.itemId = itemId;
    for (int text = Title + 1; text < kTextCount; ++text) {
        const size_t index = first + size_t(text - 1);
        const qsizetype textEnd = index + 1 < m_buffers.sealedStarts.size()
                                      ? m_buffers.sealedStarts[index + 1]
                                      : m_buffers.sealed.size();
        starts[text] = plain.size();
        const QByteArrayView stored =
            QByteArrayView(m_buffers.sealed)
                .sliced(m_buffers.sealedStarts[index], textEnd - m_buffers.sealedStarts[index]);
        if (!openText(Text(text), stored, plain)) {
            // Removes only this entry's texts; those of entries opened ahead before it stay.
            wipeFrom(plain, start);
            m_buffers.leftOut[size_t(entry)] = true;
            leaveOut(itemId);
            return false;
        }
    }
    return true;
}

// Needs a successful open() first and is not for Title, whose slot is never filled. The view lasts
// only until open() or openAhead() changes the buffer.
QByteArrayView OpenedItems::text(Text text) const
{
    const qsizetype start = m_openedStarts[size_t(text)];
    const qsizetype end = text + 1 < kTextCount ? m_openedStarts[size_t(text) + 1] : m_openedEnd;
    const QByteArray &texts = m_openedWasAhead ? m_buffers.aheadTexts : m_buffers.openedTexts;
    return QByteArrayView(texts).sliced(start, end - start);
}

bool OpenedItems::openText(Text text, QByteArrayView stored, QByteArray &plain)
{
    return m_sealer.openInto(m_bindings[size_t(text)], stored, plain, &m_reason);
}

// Logs m_reason, so it must follow the failed openText() before another text is opened.
void OpenedItems::leaveOut(int itemId)
{
    ServerLog::line(QStringLiteral("entry %1 of user %2 left out of the list: %3")
                        .arg(itemId)
                        .arg(m_userId)
                        .arg(m_reason));
}
