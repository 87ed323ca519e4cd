#include "listfloor.h"

#include "fieldcipher.h"
#include "keyfile.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <array>

namespace {

constexpr std::array<const char *, 5> kTextColumns{"title", "login_account", "login_pass",
                                                   "web_url", "note"};

// One pass: select and open every text; the other columns are read too.
bool onePass(QSqlQuery &query, int userId, const FieldCipher &cipher, qsizetype *rows,
             QString *error)
{
    query.addBindValue(userId);
    if (!query.exec()) {
        *error = query.lastError().text();
        return false;
    }
    *rows = 0;
    FieldBinding binding{userId, 0, {}};
    while (query.next()) {
        binding.itemId = query.value(5).toInt();
        for (int column = 6; column < 10; ++column)
            query.value(column).toLongLong();
        for (int column = 0; column < int(kTextColumns.size()); ++column) {
            binding.field = QString::fromLatin1(kTextColumns[size_t(column)]);
            if (!cipher.decrypt(binding, query.value(column).toString(), error))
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
    const QString name = QStringLiteral("list-floor");
    LatencySample sample;
    {
        QSqlDatabase db = m_database.addConnection(name);
        if (!db.open()) {
            *error = db.lastError().text();
            return {};
        }
        QSqlQuery query(db);
        query.setForwardOnly(true);
        query.prepare(QStringLiteral(
            "SELECT title, login_account, login_pass, web_url, note, id, group_id, "
            "entry_date, favourite, modified_at FROM items WHERE user_id = ? ORDER BY id"));
        QElapsedTimer timer;
        for (int run = 0; run <= runs; ++run) {
            timer.start();
            if (!onePass(query, userId, cipher, rows, error))
                return {};
            if (run > 0) // the first pass warms the caches
                sample.add(double(timer.nsecsElapsed()) / 1000.0);
        }
    }
    QSqlDatabase::removeDatabase(name);
    return sample;
}
