#pragma once

#include "itemtexts.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>
#include <array>
#include <vector>

class TextSealer;

// A user's entries as a list reads them: the numbers as they are stored, the
// titles opened (to sort by) and the other four texts as stored, opened one
// entry at a time as its row is written, or ahead while rows are still on
// their way. The plain texts are UTF-8 in
// buffers wiped when they go (and before they move as they grow), so no
// plain text is left in freed memory. An entry whose title or other texts do
// not open is logged and left out.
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

    // Opens the user's texts with `sealer`, which outlives this.
    OpenedItems(const TextSealer &sealer, int userId);
    ~OpenedItems();
    OpenedItems(OpenedItems &&other) noexcept = default;
    OpenedItems &operator=(OpenedItems &&other) = delete;
    OpenedItems(const OpenedItems &) = delete;
    OpenedItems &operator=(const OpenedItems &) = delete;

    // Adds the entry when its title opens, with its other texts as stored.
    void add(const Item &item, const std::array<QByteArrayView, kTextCount> &stored);
    // Opens the other texts of the first entry added and not yet opened, to
    // use the time rows from another process take to come; false when every
    // entry added was opened.
    bool openAhead();

    qsizetype size() const { return qsizetype(m_buffers.items.size()); }
    const Item &item(qsizetype entry) const { return m_buffers.items[size_t(entry)]; }
    QByteArrayView title(qsizetype entry) const;
    // Opens the other texts of the entry in place of those opened before;
    // false when one does not open, and from then on for that entry.
    bool open(qsizetype entry);
    // One of the other four texts of the entry opened last.
    QByteArrayView text(Text text) const;

private:
    // Appends the entry's other texts to `plain`, each start in `starts`.
    bool openOthers(qsizetype entry, QByteArray &plain, qsizetype *starts);
    bool openText(Text text, QByteArrayView stored, QByteArray &plain);
    void leaveOut(int itemId);

    const TextSealer &m_sealer;
    int m_userId;
    ItemTexts::Bindings m_bindings;
    QString m_reason; // why the last text did not open

    // What a list holds, kept by each thread for its next list once this
    // one goes, within 32 MiB for all threads together: fresh pages cost
    // this machine about 25 µs each (a list of 10,000 entries holds 5 MB),
    // pages it touched before almost nothing.
    struct Buffers
    {
        std::vector<Item> items;
        std::vector<bool> leftOut; // entries whose other texts did not open
        // Where each title starts in `titles`; each ends where the next
        // starts.
        std::vector<qsizetype> titleStarts;
        QByteArray titles;
        // Where each entry's other texts start in `sealed`, as stored; the
        // last ends where the next entry's first starts.
        std::vector<qsizetype> sealedStarts;
        QByteArray sealed;
        QByteArray openedTexts; // those of entry m_opened when not opened ahead
        // The other texts of the first entries, opened ahead, and where each
        // starts (four an entry, equal for an entry left out).
        std::vector<qsizetype> aheadStarts;
        QByteArray aheadTexts;
        qsizetype bytes() const;
    };
    static Buffers &kept();

    Buffers m_buffers;
    qsizetype m_opened = -1;
    bool m_openedWasAhead = false; // its texts lie in aheadTexts, not openedTexts
    std::array<qsizetype, kTextCount> m_openedStarts{};
    qsizetype m_openedEnd = 0;
};
