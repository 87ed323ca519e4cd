/*
 * Measures how fast the stored entries can be read and decrypted without the server's own layers.
 * measure() loads the key and then runs onePass() repeatedly over one user's rows, timing every
 * pass but the first. Decryption failures come back as false and store failures as a StoreError
 * exception, and both end in an empty sample. A checksum carried through the passes ties the
 * numbers read to the result.
 */
#include "listfloor.h"

#include "fieldcipher.h"
#include "itemtexts.h"
#include "keyfile.h"
#include "openeditems.h"
#include "rowcursor.h"
#include "statementrunner.h"
#include "storeerror.h"

#include <QElapsedTimer>

namespace {

// One pass: select every row, read all ten cells in place and open the five
// texts into one reused buffer. *checksum keeps the numbers read in use.
bool onePass(StatementRunner &sql, int userId, const FieldCipher &cipher, qsizetype *rows,
             qint64 *checksum, QString *error)
{
    const std::unique_ptr<RowCursor> cursor = sql.readInPlace(
        QStringLiteral("SELECT title, login_account, login_pass, web_url, note, id, group_id, "
                       "entry_date, favourite, modified_at FROM items WHERE user_id = ? "
                       "ORDER BY id"),
        {userId});
    *rows = 0;
    // The bindings are made once with item id 0, and the loop puts in the id of the current row,
    // which must happen before its texts are decrypted.
    ItemTexts::Bindings bindings = ItemTexts::bindings(userId, 0);
    QByteArray plain;
    while (cursor->next()) {
        for (FieldBinding &binding : bindings)
            binding.itemId = cursor->integer(5);
        // The column numbers follow the SELECT: 0 to 4 are the texts, 5 the id, and 6 to 9 the
        // numbers summed here. Reordering the query means changing these too.
        for (int column = 6; column < 10; ++column)
            *checksum += cursor->integer(column);
        // Emptying the buffer keeps its memory, so later rows seldom need a new allocation.
        plain.truncate(0);
        for (int text = 0; text < OpenedItems::kTextCount; ++text) {
            const QByteArrayView stored = cursor->text(text);
            plain.reserve(plain.size() + stored.size());
            // Text n is opened with binding n, so the first five columns must stay in the order
            // that ItemTexts uses.
            if (!cipher.decryptInto(bindings[size_t(text)], stored, plain, error))
                return false;
        }
        ++*rows;
    }
    return true;
}

} // namespace

ListFloor::ListFloor(DatabaseLocation database, QString keyFilePath)
    : m_database(std::move(database))
    , m_keyFilePath(std::move(keyFilePath))
{
}

LatencySample ListFloor::measure(int userId, int runs, qsizetype *rows, QString *error) const
{
    KeyFile keyFile(m_keyFilePath);
    std::optional<VaultKey> key = keyFile.load();
    if (!key) {
        *error = keyFile.errorText();
        return {};
    }
    const FieldCipher cipher(std::move(*key));
    StatementRunner sql(m_database);
    LatencySample sample;
    qint64 checksum = 0;
    QElapsedTimer timer;
    try {
        for (int run = 0; run <= runs; ++run) {
            timer.start();
            if (!onePass(sql, userId, cipher, rows, &checksum, error))
                return {};
            if (run > 0) // the first pass warms the caches
                sample.add(double(timer.nsecsElapsed()) / 1000.0);
        }
    } catch (const StoreError &failure) {
        *error = QString::fromStdString(failure.what());
        return {};
    }
    // Testing the sum makes the result depend on the cells read. A user without rows leaves it at
    // 0 and so gets an empty sample.
    return checksum != 0 ? sample : LatencySample();
}
