#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>
#include <vector>

// A user's entries as a list reads them: the numbers as they are stored and
// the five texts opened, as UTF-8 in one buffer that is wiped when it goes
// (and before it moves as it grows), so no plain text is left in freed memory.
class OpenedItems
{
public:
    // The texts in the order of their columns (ItemTexts).
    enum Text { Title, LoginAccount, LoginPass, WebUrl, Note, kTextCount };

    struct Item
    {
        int id = 0;
        int groupId = 0;
        bool favourite = false;
        qint64 entryDateMs = 0;
        qint64 modifiedSecs = 0;
    };

    OpenedItems() = default;
    ~OpenedItems();
    OpenedItems(OpenedItems &&other) noexcept = default;
    OpenedItems &operator=(OpenedItems &&other) noexcept = default;
    OpenedItems(const OpenedItems &) = delete;
    OpenedItems &operator=(const OpenedItems &) = delete;

    // Adds the entry when `open(text, buffer)` appends each of its texts to
    // the buffer and returns true; the first text that does not open leaves
    // the entry out. `textRoom`: at most the bytes its texts take.
    template<typename Open> bool add(const Item &item, qsizetype textRoom, Open open);

    qsizetype size() const { return qsizetype(m_items.size()); }
    const Item &item(qsizetype row) const { return m_items[size_t(row)]; }
    QByteArrayView text(qsizetype row, Text text) const;

private:
    void makeRoom(qsizetype bytes);
    void dropTextsFrom(qsizetype start);

    std::vector<Item> m_items;
    // Where each text of each entry starts in m_texts; each ends where the
    // next starts, the last at the end of m_texts.
    std::vector<qsizetype> m_starts;
    QByteArray m_texts;
};

template<typename Open> bool OpenedItems::add(const Item &item, qsizetype textRoom, Open open)
{
    makeRoom(textRoom);
    const qsizetype start = m_texts.size();
    for (int text = 0; text < kTextCount; ++text) {
        m_starts.push_back(m_texts.size());
        if (!open(Text(text), m_texts)) {
            m_starts.resize(m_starts.size() - size_t(text) - 1);
            dropTextsFrom(start);
            return false;
        }
    }
    m_items.push_back(item);
    return true;
}
