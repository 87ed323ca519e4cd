// Each remote method through the proxy, against the real server.
#include "remotetests.h"

// Calls each remote method through TServerMethodsKDClient on an open connection and checks the
// answer against another source where there is one. That source is the raw client m_raw, the
// server's database file, its outbox or its log. Account tests create their own user with a fresh
// e-mail address, so they do not depend on each other's data. Methods that take a user id, such as
// the item calls, run on a connection from loggedIn, the others mostly on a plain one.
void TestRemote::textMethods_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("reversed");
    QTest::newRow("plain") << "Keldrona"
                           << "anordleK";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("blanks and lines") << " a\nb "
                                      << " b\na ";
    QTest::newRow("accents") << QStringLiteral("Çà va é") << QStringLiteral("é av àÇ");
    // Quotes, braces and brackets have a meaning in the JSON on the wire, so they must arrive as
    // plain text and not end the value early.
    QTest::newRow("quotes and braces") << "{\"x\":[1]}"
                                       << "}]1[:\"x\"{";
}

void TestRemote::textMethods()
{
    QFETCH(QString, value);
    QFETCH(QString, reversed);
    const auto connection = openConnection();
    // Declared after the connection and therefore destroyed before it, so the transport the proxy
    // was given still exists when the proxy goes. The other tests keep the same order.
    TServerMethodsKDClient proxy(connection->DBXConnection());
    QCOMPARE(proxy.EchoString(value), value);
    QCOMPARE(proxy.ReverseString(value), reversed);
}

void TestRemote::fixedTables_data()
{
    QTest::addColumn<QString>("method");
    QTest::newRow("getCountries") << "getCountries";
    QTest::newRow("getUserTypes") << "getUserTypes";
}

void TestRemote::fixedTables()
{
    QFETCH(QString, method);
    // What the server sends for the same call, read straight off the wire.
    const QJsonObject reply = m_raw.call(method, {});
    QString decodeError;
    // The method has no arguments, so its result is the only value, at index 0. It is decoded with
    // the wire format's own function to give a table that can be compared.
    const auto sent = decodeValue(
        ValueKind::Table, reply.value(QStringLiteral("values")).toArray().at(0), &decodeError);
    QVERIFY2(sent, qPrintable(decodeError));
    const WireTable expected = sent->value<WireTable>();
    // Two empty tables would compare equal and prove nothing, and first() below needs a row.
    QVERIFY(!expected.rows.isEmpty());

    const auto connection = openConnection();
    TServerMethodsKDClient proxy(connection->DBXConnection());
    TTableDataSet *const table =
        method == QLatin1StringView("getCountries") ? proxy.getCountries() : proxy.getUserTypes();
    QVERIFY(table->Active());
    QVERIFY(!table->Eof()); // stands on the first row
    // Looks at the first row before rowsByCursor is called, as that walks the cursor through the
    // table.
    QCOMPARE(table->Fields(0).Value(), expected.rows.first().first());
    QCOMPARE(table->Table().columns(), expected.columns);
    QCOMPARE(rowsByCursor(*table), expected.rows);
}

void TestRemote::accountLogin_data()
{
    QTest::addColumn<bool>("knownEmail");
    QTest::addColumn<bool>("rightCredential");
    QTest::newRow("accepted") << true << true;
    QTest::newRow("wrong credential") << true << false;
    QTest::newRow("unknown e-mail") << false << true;
}

void TestRemote::accountLogin()
{
    QFETCH(bool, knownEmail);
    QFETCH(bool, rightCredential);
    const TestAccount account = newAccount("login", QStringLiteral("loginsecret"));
    const auto connection = openConnection();
    TServerMethodsKDClient proxy(connection->DBXConnection());
    // A failed login is not an error: the call returns a dataset without rows.
    TTableDataSet *const rows =
        proxy.AccountLogin(knownEmail ? account.email : uniqueEmail("nobody"),
                           rightCredential ? account.credential : QStringLiteral("wrongsecret"));
    QCOMPARE(rows->IsEmpty(), !(knownEmail && rightCredential));
    // Checked for refused logins too: the columns are there even when no row is.
    QVERIFY(rows->FieldCount() >= 7);
    // Without a row there is no current record, and reading a field would raise an error.
    if (rows->IsEmpty())
        return;
    QCOMPARE(rows->FieldByName(QStringLiteral("UserID")).AsInteger(), account.userId);
    QCOMPARE(rows->FieldByName(QStringLiteral("LoginEmail")).AsString(), account.email);
    // newAccount hands out accounts that are already verified; accountVerify covers the step
    // before that.
    QVERIFY(rows->FieldByName(QStringLiteral("Verified")).AsBoolean());
}

void TestRemote::accountCreateNewStoresEveryField_data()
{
    QTest::addColumn<int>("userType");
    QTest::newRow("individual") << 1;
    QTest::newRow("company") << 2;
    QTest::newRow("both") << 3;
}

void TestRemote::accountCreateNewStoresEveryField()
{
    QFETCH(int, userType);
    const QString email = uniqueEmail("create");
    // Every text distinct, so that two swapped ordinals cannot go unnoticed.
    const QStringList texts = {QStringLiteral("Company Ltd"),
                               QStringLiteral("Ms"),
                               QStringLiteral("Ada"),
                               QStringLiteral("Lovelace"),
                               email,
                               QStringLiteral("createsecret"),
                               QStringLiteral("07700 900123"),
                               QStringLiteral("020 7946 0000"),
                               QStringLiteral("1 First Street"),
                               QStringLiteral("Second Floor"),
                               QStringLiteral("London"),
                               QStringLiteral("Greater London"),
                               QStringLiteral("SW1A 1AA"),
                               QStringLiteral("United Kingdom")};
    // The outputs start at false, 0 and empty, so the true flag and the positive id checked below
    // can only come from the server.
    bool userCreated = false;
    bool existingUser = false;
    int userId = 0;
    QString vcode;
    const auto connection = openConnection();
    TServerMethodsKDClient proxy(connection->DBXConnection());
    // The return value says that the request was dealt with, not that a user was created: for an
    // address already in use it is true as well, with userCreated false.
    const bool handled =
        proxy.AccountCreateNew(texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], texts[6],
                               texts[7], texts[8], texts[9], texts[10], texts[11], texts[12],
                               texts[13], userType, userCreated, existingUser, userId, vcode);
    QVERIFY(handled);
    QVERIFY(userCreated);
    QVERIFY(!existingUser);
    QVERIFY(userId > 0);

    {
        // Opens the server's own database file under a separate connection name. The braces
        // matter: db and query must be gone before removeDatabase, because Qt warns about a
        // connection that is still in use and its queries stop working.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
        db.setDatabaseName(m_server.databasePath());
        // The server is still using this file, so the test opens it for reading only.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        QVERIFY(db.open());
        QSqlQuery query(db);
        // The columns are listed in the order of texts, with the credential left out and the user
        // type added at the end.
        QVERIFY(query.prepare(QStringLiteral(
            "SELECT company, title, first_name, last_name, email, mobile, phone, address_line1, "
            "address_line2, city, county, post_code, country, user_type_id FROM users WHERE id = "
            "?")));
        query.addBindValue(userId);
        QVERIFY(query.exec());
        QVERIFY(query.next());
        QStringList stored;
        for (int column = 0; column < 13; ++column)
            stored.append(query.value(column).toString());
        // mid(0, 5) gives the indexes 0 to 4 and mid(6) the indexes 6 to 13, which makes 5 + 8 =
        // 13 texts, as many as were read. Index 5, the credential, is checked through
        // AccountVerify below.
        QCOMPARE(stored, QStringList(texts.mid(0, 5)) + texts.mid(6));
        QCOMPARE(query.value(13).toInt(), userType);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("peek"));

    // The credential went into its own slot: it verifies the account.
    QVERIFY(proxy.AccountVerify(email, texts[5], m_server.latestCodeFor(email)));
}

void TestRemote::accountCreateNewReadsInOutsBackWhenFalse()
{
    // An e-mail without "@" is refused with false; the server still sends
    // its in-out values back, and the caller's variables must take them.
    bool userCreated = true;
    // The flags and the code start with values the server must change, so a proxy that ignored the
    // returned values would be noticed.
    bool existingUser = true;
    int userId = 77;
    QString vcode = QStringLiteral("sent by the client");
    const auto connection = openConnection();
    TServerMethodsKDClient proxy(connection->DBXConnection());
    const bool handled =
        proxy.AccountCreateNew({}, {}, QStringLiteral("No"), QStringLiteral("Address"),
                               QStringLiteral("not-an-address"), QStringLiteral("secret"), {}, {},
                               {}, {}, {}, {}, {}, {}, 1, userCreated, existingUser, userId, vcode);
    QVERIFY(!handled);
    QVERIFY(!userCreated);
    QVERIFY(!existingUser);
    QCOMPARE(userId, 77); // not set by the server: travels both ways unchanged
    QCOMPARE(vcode, QString());
}

void TestRemote::accountCreateNewReportsExistingUser()
{
    const TestAccount account = newAccount("existing", QStringLiteral("existingsecret"));
    bool userCreated = false;
    bool existingUser = false;
    int userId = 0;
    QString vcode;
    const auto connection = openConnection();
    TServerMethodsKDClient proxy(connection->DBXConnection());
    // The call counts as handled although the address is taken; only the two flags tell the caller
    // that no user was created.
    QVERIFY(proxy.AccountCreateNew({}, {}, QStringLiteral("Again"), QStringLiteral("User"),
                                   account.email, QStringLiteral("othersecret"), {}, {}, {}, {}, {},
                                   {}, {}, {}, 1, userCreated, existingUser, userId, vcode));
    QVERIFY(!userCreated);
    QVERIFY(existingUser);
}

void TestRemote::accountVerify()
{
    const QString email = uniqueEmail("verify");
    const QString credential = QStringLiteral("verifysecret");
    // Created through the raw client, so the account is not yet verified and the proxy's
    // AccountVerify is the first to do it.
    const QJsonObject created = m_raw.call(QStringLiteral("AccountCreateNew"),
                                           TestAccount::createValues(email, credential));
    // The return value comes after all parameters: 14 texts at 0 to 13, the user type at 14 and
    // four in-out values at 15 to 18 put it at 19.
    QVERIFY(created.value(QStringLiteral("values")).toArray().at(19).toBool());
    const QString code = m_server.latestCodeFor(email);
    QVERIFY(!code.isEmpty());
    // Must differ from the real code in every case: should that be "000000", then "111111" is
    // used.
    const QString wrongCode =
        code == QLatin1StringView("000000") ? QStringLiteral("111111") : QStringLiteral("000000");

    const auto connection = openConnection();
    TServerMethodsKDClient proxy(connection->DBXConnection());
    // The wrong code comes first: it must be refused without using up the right one, which has to
    // work straight afterwards.
    QVERIFY(!proxy.AccountVerify(email, credential, wrongCode));
    QVERIFY(proxy.AccountVerify(email, credential, code));
    // Now verified: the login row says so.
    TTableDataSet *const rows = proxy.AccountLogin(email, credential);
    QVERIFY(rows->FieldByName(QStringLiteral("Verified")).AsBoolean());
}

void TestRemote::accountEmailPW_data()
{
    QTest::addColumn<bool>("known");
    QTest::newRow("known address") << true;
    QTest::newRow("unknown address") << false;
}

void TestRemote::accountEmailPW()
{
    QFETCH(bool, known);
    const QString email =
        known ? newAccount("emailpw", QStringLiteral("emailsecret")).email : uniqueEmail("nobody");
    // Listed after the account was created, so that any message written for the creation is
    // already counted and only the one from AccountEmailPW can add to it.
    const QStringList before = QDir(m_server.outboxPath()).entryList(QDir::Files);
    const auto connection = openConnection();
    TServerMethodsKDClient proxy(connection->DBXConnection());
    QCOMPARE(proxy.AccountEmailPW(email), known);
    const QStringList after = QDir(m_server.outboxPath()).entryList(QDir::Files);
    // For an unknown address the call returns false and must not add a file either.
    QCOMPARE(after.size() > before.size(), known);
}

void TestRemote::passwordReset()
{
    const TestAccount account = newAccount("reset", QStringLiteral("oldsecret"));
    const QString newCredential = QStringLiteral("newsecret");
    // Has to be read before the reset is requested, because latestCodeFor then returns the newer
    // reset code.
    const QString verifyCode = m_server.latestCodeFor(account.email);
    const auto connection = openConnection();
    TServerMethodsKDClient proxy(connection->DBXConnection());

    QVERIFY(proxy.AccountResetPW_req(account.email));
    const QString resetCode = m_server.latestCodeFor(account.email);
    QVERIFY(!resetCode.isEmpty());
    QVERIFY(resetCode != verifyCode);
    // A code issued for verification must not open the way to a new password. This refusal must
    // also leave the reset code valid, as the next line uses it.
    QVERIFY(!proxy.AccountResetPW(account.email, verifyCode, newCredential));
    QVERIFY(proxy.AccountResetPW(account.email, resetCode, newCredential));

    // Checks both sides of the change: the new credential logs in and the old one no longer does.
    // A call that only reported success would fail here.
    QVERIFY(!proxy.AccountLogin(account.email, newCredential)->IsEmpty());
    QVERIFY(proxy.AccountLogin(account.email, account.credential)->IsEmpty());
}

void TestRemote::changePassword()
{
    const TestAccount account = newAccount("change", QStringLiteral("currentsecret"));
    const QString newCredential = QStringLiteral("changedsecret");
    const auto connection = loggedIn(account);
    TServerMethodsKDClient proxy(connection->DBXConnection());

    // Being logged in is not enough: the current credential has to be given as well. The refused
    // attempt must not block the correct one that follows.
    QVERIFY(!proxy.AccountChangePW(account.userId, account.email, QStringLiteral("notcurrent"),
                                   newCredential));
    QVERIFY(
        proxy.AccountChangePW(account.userId, account.email, account.credential, newCredential));
    QVERIFY(!proxy.AccountLogin(account.email, newCredential)->IsEmpty());
}

void TestRemote::itemLifeCycle_data()
{
    QTest::addColumn<ItemValues>("created");
    QTest::addColumn<ItemValues>("edited");
    // A leap day just before midnight, with milliseconds: adding a day must give 1 March 2024 at
    // the same time, and the 125 ms must come back unchanged.
    const QDateTime when(QDate(2024, 2, 29), QTime(23, 59, 58, 125));
    // As the row names show, group 100 means no group, 101 is personal and 102 is work. Each row
    // moves the item to another group and flips the favourite flag, so an edit that left either
    // out would be seen.
    QTest::newRow("personal favourite to work")
        << ItemValues{101,  "Bank", "ada", "scrambled-a", "www.bank.example", "PIN in the safe",
                      when, true}
        << ItemValues{102, "Bank (work)",   "ada.l", "scrambled-b", "https://bank.example",
                      "",  when.addDays(1), false};
    QTest::newRow("no group to personal")
        << ItemValues{100,
                      "Mail",
                      "ada@mail",
                      "x",
                      "",
                      "line one\nline two",
                      QDateTime(QDate(1999, 12, 31), QTime(0, 0)),
                      false}
        << ItemValues{101, "Mail", "ada@mail", "y", "mail.example", "line one", when, true};
    // Besides characters outside ASCII, the edit empties the login, pass, url and note. Empty
    // texts must replace the old ones and not be taken as "leave unchanged".
    QTest::newRow("unicode to no group")
        << ItemValues{102,
                      QStringLiteral("Café ☕"),
                      QStringLiteral("zoë"),
                      QStringLiteral("ÿ"),
                      "",
                      QStringLiteral("naïve"),
                      when,
                      false}
        << ItemValues{100, QStringLiteral("Café"), "", "", "", "", when.addSecs(-3600), true};
}

void TestRemote::itemLifeCycle()
{
    QFETCH(ItemValues, created);
    QFETCH(ItemValues, edited);
    const TestAccount account = newAccount("items", QStringLiteral("itemsecret"));
    const auto connection = loggedIn(account);
    TServerMethodsKDClient proxy(connection->DBXConnection());

    // Passed by reference: piCreateNew writes the new item's id into it.
    int itemId = 0;
    QVERIFY(proxy.piCreateNew(itemId, account.userId, created.group, created.title, created.login,
                              created.pass, created.url, created.note, created.entryDate,
                              created.favourite));
    QVERIFY(itemId > 0);
    // A copy, because the later calls take itemId by reference again and could change it.
    // Comparing the two shows that the id comes back the same.
    const int id = itemId;
    // The list is fetched again after each step, so the comparison is with what the server stored
    // and not with what was sent.
    auto row = itemRow(*proxy.piGetList(account.userId), id);
    QVERIFY(row);
    compareItem(*row, created, id);

    QVERIFY(proxy.piEdit(itemId, account.userId, edited.group, edited.title, edited.login,
                         edited.pass, edited.url, edited.note, edited.entryDate, edited.favourite));
    QCOMPARE(itemId, id);
    row = itemRow(*proxy.piGetList(account.userId), id);
    QVERIFY(row);
    compareItem(*row, edited, id);

    QVERIFY(proxy.piDel(itemId, account.userId));
    QCOMPARE(itemId, id);
    // itemRow finds no row for the id, so the deletion is visible in the list as well as in the
    // return value.
    QVERIFY(!itemRow(*proxy.piGetList(account.userId), id));

    // Gone now: both answer false and hand the identifier back.
    QVERIFY(!proxy.piEdit(itemId, account.userId, edited.group, edited.title, edited.login,
                          edited.pass, edited.url, edited.note, edited.entryDate,
                          edited.favourite));
    QCOMPARE(itemId, id);
    QVERIFY(!proxy.piDel(itemId, account.userId));
    QCOMPARE(itemId, id);
}

// Notes of control characters take six bytes each on the wire: 300 entries
// make a list of some 18 MB, over the 16 MiB a frame may hold.
void TestRemote::listLargerThanOneFrameArrivesWhole()
{
    // The control characters of one note take 9990 * 6 = 59,940 bytes, so 280 entries already pass
    // 16,777,216 bytes; 300 leave some room. A much smaller number or shorter notes would let the
    // list fit into one frame and the test would no longer cover the split.
    constexpr int kEntries = 300;
    const TestAccount account = newAccount("large", QStringLiteral("largesecret"));
    const auto connection = loggedIn(account);
    TServerMethodsKDClient proxy(connection->DBXConnection());
    const QDateTime when(QDate(2026, 12, 16), QTime(7, 5, 3));
    for (int n = 0; n < kEntries; ++n) {
        // The number in front makes every note different, so that a row lost, repeated or mixed up
        // between two parts can be recognised.
        const QString note = QString::number(n) + QString(9990, QChar(u'\x01'));
        int itemId = 0;
        QVERIFY(proxy.piCreateNew(itemId, account.userId, 100, QStringLiteral("Entry %1").arg(n),
                                  QStringLiteral("me"), QStringLiteral("scrambled"), QString(),
                                  note, when, false));
    }

    TTableDataSet *list = proxy.piGetList(account.userId);
    // The row count alone would also be right if one part had been read twice in place of another,
    // which is why the notes are collected and counted below.
    QCOMPARE(list->Table().rowCount(), kEntries);
    QSet<QString> notes;
    for (const QVariantList &row : list->Table().toWireTable().rows) {
        QCOMPARE(row.size(), 11);
        // The title "Entry 12" without its first six characters is "12", so that note must have
        // 9990 + 2 characters. Taking the number from the row itself keeps the check independent
        // of the order in which rows arrive.
        QCOMPARE(row[5].toString().size(),
                 9990 + QString::number(row[1].toString().mid(6).toInt()).size());
        notes.insert(row[5].toString());
    }
    // A set drops duplicates, so 300 members mean that each entry arrived once.
    QCOMPARE(notes.size(), kEntries);
    // The same connection answers the next call: no part of the list is left unread.
    QCOMPARE(proxy.EchoString(QStringLiteral("after")), QStringLiteral("after"));

    // The raw client has its own session and must log in itself before it may ask for the list.
    QVERIFY(account.login(m_raw));
    QCOMPARE(account.listRows(m_raw).size(), kEntries);
    // Shows that the list really travelled in many parts and did not just happen to fit. The count
    // serves as the message if the check fails.
    QVERIFY2(m_raw.partsRead() >= 16, qPrintable(QString::number(m_raw.partsRead())));
}

void TestRemote::dsServerModuleCreate_data()
{
    QTest::addColumn<bool>("withSender");
    QTest::addColumn<bool>("instanceOwner");
    QTest::newRow("no sender") << false << true;
    QTest::newRow("sender, proxy owns it") << true << true;
    QTest::newRow("sender, caller keeps it") << true << false;
}

void TestRemote::dsServerModuleCreate()
{
    QFETCH(bool, withSender);
    QFETCH(bool, instanceOwner);
    auto sender = std::make_unique<QObject>();
    sender->setObjectName(QStringLiteral("sender"));
    // A QPointer becomes null when its object is destroyed, so it can tell whether the sender
    // still exists without owning it.
    const QPointer<QObject> watch = sender.get();
    const auto connection = openConnection();
    // Taken after the connection is open, so that only the call made in the block below counts.
    const qsizetype logStart = m_server.log().size();
    {
        // The proxy lives only inside these braces; whatever it does on destruction has happened
        // before the checks.
        TServerMethodsKDClient proxy(connection->DBXConnection(), instanceOwner);
        proxy.DSServerModuleCreate(withSender ? sender.get() : nullptr);
        // The unique_ptr has to give up its pointer here, or it would delete the object a second
        // time at the end of the test. In the other rows it stays the owner and frees the sender
        // itself.
        if (withSender && instanceOwner)
            (void)sender.release(); // the proxy has freed it
    }
    // The call must reach the server even when the sender is null.
    QVERIFY(logSince(m_server, logStart).contains(callLine("DSServerModuleCreate")));
    // The sender may be gone only if there was one and the proxy was its owner. With instanceOwner
    // false it must outlive the proxy.
    QCOMPARE(watch.isNull(), withSender && instanceOwner);
}
