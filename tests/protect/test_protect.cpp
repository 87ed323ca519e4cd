/*
 * Pins down two text transforms step by step and as a whole: one turns an e-mail and a password
 * into a login credential of lower-case letters, the other turns a text into a string of symbols
 * and back. The steps have tables of inputs and results, the whole transforms have golden values,
 * and loops over many inputs check the way back. uncutCredential chains the separately tested
 * steps again, so that the cut to 200 letters has something to be compared with. The tests share
 * no state: a data function fills rows and the test of the same name fetches them.
 */
#include "unit_encryption.h"

#include <QRandomGenerator>
#include <QTest>
#include <algorithm>

using namespace encryption_detail;

namespace {

// Builds a string from explicit UTF-16 units, so that rows can hold NUL and lone surrogates. The
// length is passed along, so a NUL does not end the text: codeUnits({0xFF, 0}) has size 2.
QString codeUnits(std::initializer_list<char16_t> units)
{
    // The cast relies on QChar being one 16-bit unit like char16_t. The QString constructor copies
    // the units, so the result outlives the temporary array behind the list.
    return QString(reinterpret_cast<const QChar *>(std::data(units)),
                   static_cast<qsizetype>(units.size()));
}

// An empty string passes too, since all_of then finds nothing to object to; credentialCutAt200
// therefore checks for emptiness separately.
bool isLowerLatin(const QString &s)
{
    return std::all_of(s.cbegin(), s.cend(), [](QChar c) { return c >= u'a' && c <= u'z'; });
}

// The credential before the length cut, built from the separately tested steps.
QString uncutCredential(const QString &email, const QString &password)
{
    // The e-mail must hold an @: EmailKey gives nothing otherwise, and value() throws. For ab@c
    // and A the password digits are 65 and the key is ab@c; its codes 97, 98, 64 and 99 go in
    // after 2, 4, 6 and 8 digits, which makes 6597986499.
    QString digits = InsertKeyCodes(PasswordDigits(password), EmailKey(email).value());
    // The order matters: the digits are turned round after the key codes are in, so 6597986499
    // becomes 9946897956 and the key's own digits are reversed with the rest.
    std::reverse(digits.begin(), digits.end());
    // The letter step runs twice with character codes in between. 9946897956 folds into 96, 95,
    // 49, 67 and 89, which give ybxvlxqowg; the codes of these letters start 121, 98, 120 and fold
    // into letters starting coej, as in the golden row "short".
    return DigitPairsToLetters(CharCodesToDigits(DigitPairsToLetters(digits)));
}

// Meant for failure messages, where random units may not print. The numbers are not padded, so the
// blank between them is what keeps them apart.
QString unitsInHex(const QString &s)
{
    QStringList units;
    for (const QChar c : s)
        units.append(QString::number(c.unicode(), 16));
    return units.join(u' ');
}

QString allLatin1()
{
    QString s;
    // The 16-bit counter can go past 0xFF and so end the loop, which an 8-bit one could not. The
    // text starts with NUL and has 256 units.
    for (char16_t code = 0; code <= 0xFF; ++code)
        s.append(QChar(code));
    return s;
}

} // namespace

// Qt Test runs the private slots as tests and calls a slot whose name ends in _data first, to fill
// the rows for the slot without that ending. A new test with rows therefore needs both slots
// declared here, under matching names.
class TestProtect : public QObject
{
    Q_OBJECT

private slots:
    void letterMap_data();
    void letterMap();
    void charCodesToDigits_data();
    void charCodesToDigits();
    void digitPairsToLetters_data();
    void digitPairsToLetters();
    void passwordDigits_data();
    void passwordDigits();
    void emailKey_data();
    void emailKey();
    void insertKeyCodes_data();
    void insertKeyCodes();
    void credentialGolden_data();
    void credentialGolden();
    void noCredential_data();
    void noCredential();
    void credentialEmailVariants_data();
    void credentialEmailVariants();
    void credentialCutAt200_data();
    void credentialCutAt200();

    void nibbleScramble_data();
    void nibbleScramble();
    void textToHex_data();
    void textToHex();
    void hexToSymbols_data();
    void hexToSymbols();
    void symbolsToHex_data();
    void symbolsToHex();
    void hexToText_data();
    void hexToText();
    void nibbleUnscramble_data();
    void nibbleUnscramble();
    void scrambleGolden_data();
    void scrambleGolden();
    void roundTripEveryCode();
    void roundTrip_data();
    void roundTrip();
    void decryptArbitrary_data();
    void decryptArbitrary();
    void decryptedTextScramblesBack();
    void canScrambleText_data();
    void canScrambleText();
};

void TestProtect::letterMap_data()
{
    QTest::addColumn<int>("v");
    QTest::addColumn<QString>("letters");
    // x = 7v + 5; letters 96 + x div 27 and 96 + x mod 27, each only when not 0.
    QTest::newRow("0: remainder only") << 0 << "e";
    // 7 * 3 + 5 = 26 stays below 27, so there is no quotient letter and the remainder gives z.
    QTest::newRow("3: largest single remainder") << 3 << "z";
    QTest::newRow("5") << 5 << "am";
    // 7 * 7 + 5 = 54 is exactly 2 * 27: the quotient gives b and the remainder 0 adds no letter.
    QTest::newRow("7: quotient only") << 7 << "b";
    QTest::newRow("20") << 20 << "ej";
    QTest::newRow("88: quotient only") << 88 << "w";
    // 7 * 99 + 5 = 698 = 25 * 27 + 23, hence y and w. Two digits cannot form a larger value.
    QTest::newRow("99: largest") << 99 << "yw";
    QTest::newRow("below range") << -1 << "";
    QTest::newRow("above range") << 100 << "";
}

void TestProtect::letterMap()
{
    QFETCH(int, v);
    QFETCH(QString, letters);
    QCOMPARE(LetterMapLetters(v), letters);
}

void TestProtect::charCodesToDigits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("digits");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("capitals") << "AB"
                              << "6566";
    QTest::newRow("NUL has code 0") << codeUnits({0}) << "0";
    // 233 is followed directly by 9: codes are written without padding or separator, so the digits
    // no longer show where one code ends.
    QTest::newRow("Latin-1") << codeUnits({0xE9, 0x09}) << "2339";
    QTest::newRow("above U+00FF") << codeUnits({0x20AC}) << "8364";
    QTest::newRow("largest code") << codeUnits({0xFFFF}) << "65535";
    // The code units are converted, not the characters: U+1F600 is 0xD83D and 0xDE00, which are
    // 55357 and 56832.
    QTest::newRow("surrogate pair counts twice") << QString::fromUtf8("😀") << "5535756832";
}

void TestProtect::charCodesToDigits()
{
    QFETCH(QString, text);
    QFETCH(QString, digits);
    QCOMPARE(CharCodesToDigits(text), digits);
}

void TestProtect::digitPairsToLetters_data()
{
    QTest::addColumn<QString>("digits");
    QTest::addColumn<QString>("letters");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("one digit") << "5"
                               << "am";
    QTest::newRow("one pair") << "20"
                              << "ej";
    // The first digit counts ten times and the last one once: 02 is 2, and 7 * 2 + 5 = 19 is the
    // letter s. Read the other way round it would be 20 and give ej.
    QTest::newRow("pair read first then last") << "02"
                                               << "s";
    // 2 and 7 form 27, and 194 = 7 * 27 + 5 gives ge. The middle 5 has no partner and is mapped as
    // the value 5, which gives am.
    QTest::newRow("odd length keeps the middle") << "257"
                                                 << "geam";
    // The pairs are 14 and 23, not 12 and 34: 103 = 3 * 27 + 22 gives cv, and 166 = 6 * 27 + 4
    // gives fd.
    QTest::newRow("folds from both ends") << "1234"
                                          << "cvfd";
    QTest::newRow("zeros") << "00"
                           << "e";
    // One bad character empties the whole result, although the outer pair 1 and 4 could be mapped.
    QTest::newRow("not a digit string") << "12a4"
                                        << "";
    // The second character is a digit by its Unicode class but not one of 0 to 9, so a check by
    // class would wrongly let it in.
    QTest::newRow("non-ASCII digit") << QString::fromUtf8("1٣") << "";
}

void TestProtect::digitPairsToLetters()
{
    QFETCH(QString, digits);
    QFETCH(QString, letters);
    QCOMPARE(DigitPairsToLetters(digits), letters);
}

void TestProtect::passwordDigits_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("digits");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("last character first") << "AB"
                                          << "6665";
    // The characters are taken from the last to the first, 8364, 233 and 97, while the digits
    // inside a code stay in reading order. Reversing the finished digit string would not give the
    // same.
    QTest::newRow("codes keep their own digit order")
        << codeUnits({0x61, 0xE9, 0x20AC}) << "836423397";
}

void TestProtect::passwordDigits()
{
    QFETCH(QString, password);
    QFETCH(QString, digits);
    QCOMPARE(PasswordDigits(password), digits);
}

void TestProtect::emailKey_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("hasKey");
    QTest::addColumn<QString>("key");
    QTest::newRow("no @") << "john.example.com" << false << "";
    QTest::newRow("empty") << "" << false << "";
    // With the @ at position p, counted from 1, the key is three characters from the larger of p -
    // 3 and 1, then up to two from behind the @. Here p is 11, which gives ith and ex.
    QTest::newRow("three before, two after") << "john.smith@example.com" << true << "ithex";
    QTest::newRow("A-Z folded") << "JOHN.SMITH@EXAMPLE.COM" << true << "ithex";
    QTest::newRow("@ at 4") << "abc@defg" << true << "abcde";
    QTest::newRow("@ at 3") << "ab@cdef" << true << "ab@cd";
    // The first three characters already reach past the @, so b is taken there and again as the
    // first of the two behind it.
    QTest::newRow("@ at 2 takes one after twice") << "a@bcd" << true << "a@bbc";
    QTest::newRow("@ at 1") << "@abc" << true << "@abab";
    QTest::newRow("ends at @, @ at 4 or more") << "name@" << true << "ame";
    QTest::newRow("ends at @, @ at 3") << "ab@" << true << "ab@";
    QTest::newRow("only @") << "@" << true << "@";
    QTest::newRow("one character after @") << "wxyz@d" << true << "xyzd";
    // The first @ decides the position; a later one is an ordinary character and may land in the
    // key.
    QTest::newRow("later @ inside the key") << "abcd@@x" << true << "bcd@x";
    QTest::newRow("later @ outside the key") << "abcd@xy@z" << true << "bcdxy";
    // Folding covers A to Z alone. A general lower-casing would turn the first letter into its
    // small form and so change the key, and with it the credential.
    QTest::newRow("capitals beyond A-Z stay")
        << QString::fromUtf8("ÄBC@X.Y") << true << QString::fromUtf8("Äbcx.");
    QTest::newRow("Greek capital stays")
        << QString::fromUtf8("aΣb@c") << true << QString::fromUtf8("aΣbc");
}

void TestProtect::emailKey()
{
    QFETCH(QString, email);
    QFETCH(bool, hasKey);
    QFETCH(QString, key);
    const std::optional<QString> actual = EmailKey(email);
    // The presence is compared before the value is read, as reading an empty optional would be
    // undefined. The key column means nothing in rows without a key.
    QCOMPARE(actual.has_value(), hasKey);
    if (hasKey)
        QCOMPARE(*actual, key);
}

void TestProtect::insertKeyCodes_data()
{
    QTest::addColumn<QString>("digits");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("result");
    // Key character j goes in behind the first 2j digits of the text as it stands by then: 97
    // after 66 gives 669765, then 98 after 6697 gives 66979865.
    QTest::newRow("after 2 then after 4, counting insertions") << "6665"
                                                               << "ab"
                                                               << "66979865";
    // When fewer than 2j digits are there, the code goes to the end: 5 becomes 597, which has
    // three digits where the second step wants four, so 98 is appended as well.
    QTest::newRow("short digits: appended") << "5"
                                            << "ab"
                                            << "59798";
    QTest::newRow("exactly 2j digits: appended") << "12"
                                                 << "a"
                                                 << "1297";
    QTest::newRow("long digits") << "1234567890"
                                 << "@x"
                                 << "126412034567890";
    // The code is inserted whole whatever its length; 8364 goes in after the first two digits.
    QTest::newRow("five-digit code") << "111111" << codeUnits({0x20AC}) << "1183641111";
    QTest::newRow("empty key") << "6665"
                               << ""
                               << "6665";
}

void TestProtect::insertKeyCodes()
{
    QFETCH(QString, digits);
    QFETCH(QString, key);
    QFETCH(QString, result);
    QCOMPARE(InsertKeyCodes(digits, key), result);
}

void TestProtect::credentialGolden_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("credential");
    // These values are stored on servers: a change here locks every user out.
    QTest::newRow("short") << "ab@c"
                           << "A"
                           << "coejcaywuecaeqlcacouecaeull";
    QTest::newRow("plain") << "john.smith@example.com"
                           << "AB"
                           << "cabuldpecomecdigzcaljocabgwncabtrececdwcacaqhbu";
    QTest::newRow("mixed case")
        << "Alice.Moreau@Mail.example.org"
        << "Pa55w0rd!"
        << "caejeqdpectrecdpomececlcbucaglbucawnchcabgbulqhcallqcacabneceqejcabjvcabggsdplwueclrp";
    // With the @ first, the key is @x.x.: the three characters from the start, then the two behind
    // the @ once more.
    QTest::newRow("@ first") << "@x.org"
                             << "correct horse"
                             << "dpecywecdwricadwwucadiecaamecazmkwuwubucavtywywywtkeceriwuulwuwudp"
                                "caueeclldplmkeclpdpcaueypywcaejvxvwncabutyl";
    QTest::newRow("ends at @") << "someone@"
                               << "s3cret"
                               << "dwewudilrpyiywyitrywywyirpwuypywtdecbnywcalrpdibuwudpcarpecl";
    // Thirty euro signs alone make 120 password digits, enough to pass 200 letters, so this row
    // fixes the place of the cut as well as the letters.
    QTest::newRow("cut at 200 letters")
        << "x@y" << QString(30, QChar(0x20AC))
        << "diluedpecigbucagebucabncalkwbulfkbucasccalvfbulvtwnwueccaeqdbburpcvejvcoleqdbburpdpeuee"
           "clpdbbuuecvbueqcolhfdbejvdpeeqeccarpdbecacvepcocacadbbuhfdpejveclmkdbbuwucverpcolmkdbbu"
           "hfdpejveclmkdbbuwucverpcol";
    // The worked examples of docs/protect.md.
    QTest::newRow("docs: example 1") << "Ann.Lee@Example.com"
                                     << "AB"
                                     << "cabuldpecomecdigzcaljocadwricabcawuwecdptryw";
    QTest::newRow("docs: example 2") << "jo@x.org"
                                     << "pw1"
                                     << "cheeqdpbnscbulchwuwuypwnwutkcacayweccvewuxhwurpyiyw";
    QTest::newRow("docs: example 3")
        << "Ann.Lee@Example.com"
        << "correct horse battery staple"
        << "dicawudpectdececywdpecbnywxawurpwnuecaecrpwuxawurpcvlpcacacawnxawurpwnuedpcarpchepcv"
           "buuexhuecacariwuxownrpywywdwejvcvecaywywwurpcaecywdwecribucayibucatrbucaiuececwgxvwnw"
           "uriwnwuyprpcaatbucabrbecbnpgwur";
    QTest::newRow("above U+00FF") << QString::fromUtf8("müller@straße.de")
                                  << QString::fromUtf8("Grüße€😀")
                                  << "ecelyiwgcobumkdbejlcvlpecbuueywwgdbcarpywwuwutdecatbucaspcasw"
                                     "ucabricabgecbubuhfdiljvdpbngeecbneccocahfcae";
}

void TestProtect::credentialGolden()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, credential);
    QCOMPARE(EncodeLoginPassword(email, password), credential);
}

void TestProtect::noCredential_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::newRow("empty password") << "john.smith@example.com"
                                    << "";
    QTest::newRow("empty password, empty e-mail") << ""
                                                  << "";
    QTest::newRow("e-mail without @") << "john.smith.example.com"
                                      << "secret";
    QTest::newRow("empty e-mail") << ""
                                  << "secret";
    // U+FF20 looks like an at sign but is another character, and the search for the @ does not
    // normalise.
    QTest::newRow("full-width at sign is not @") << QString::fromUtf8("a＠b") << "secret";
}

void TestProtect::noCredential()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    // Qt compares a null and an empty string as equal, so this accepts either as the answer for no
    // credential.
    QCOMPARE(EncodeLoginPassword(email, password), QString());
}

void TestProtect::credentialEmailVariants_data()
{
    QTest::addColumn<QString>("email1");
    QTest::addColumn<QString>("email2");
    QTest::addColumn<bool>("same");
    // The rows follow from EmailKey: two addresses give the same credential when their keys agree,
    // here ithex for both.
    QTest::newRow("case of A-Z") << "John.Smith@Example.COM"
                                 << "john.smith@example.com" << true;
    QTest::newRow("domain after its first two") << "john.smith@example.com"
                                                << "john.smith@exodus.org" << true;
    QTest::newRow("name before its last three") << "john.smith@example.com"
                                                << "mary.keith@example.com" << true;
    // Both addresses have the key bcdxy, as the two characters behind the first @ are the same.
    QTest::newRow("later @ outside the key") << "abcd@xy@z"
                                             << "abcd@xyz" << true;
    QTest::newRow("character inside the key") << "john.smith@example.com"
                                              << "john.smyth@example.com" << false;
    QTest::newRow("first of the domain") << "john.smith@example.com"
                                         << "john.smith@axample.com" << false;
    QTest::newRow("capital beyond A-Z is not folded")
        << QString::fromUtf8("xÄb@c.d") << QString::fromUtf8("xäb@c.d") << false;
    // Both keys are a@bbc. What differs lies beyond the first two characters of the domain.
    QTest::newRow("@ at 2: domain after its first two") << "a@bcd.com"
                                                        << "a@bce.org" << true;
    QTest::newRow("@ at 2: the name is in the key") << "a@bcd.com"
                                                    << "z@bcd.com" << false;
}

void TestProtect::credentialEmailVariants()
{
    QFETCH(QString, email1);
    QFETCH(QString, email2);
    QFETCH(bool, same);
    const QString password = QStringLiteral("Tr0ub4dor&3");
    const QString first = EncodeLoginPassword(email1, password);
    // Two refusals would both be empty and so compare as equal; this makes sure that real
    // credentials are compared.
    QVERIFY(!first.isEmpty());
    QCOMPARE(first == EncodeLoginPassword(email2, password), same);
}

void TestProtect::credentialCutAt200_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("cut");
    QTest::newRow("short password stays whole") << "a@b"
                                                << "x" << false;
    QTest::newRow("40 ASCII characters") << "john.smith@example.com"
                                         << "correct horse battery staple and more!!!" << true;
    QTest::newRow("60 ASCII characters") << "x@y" << QString(60, u'z') << true;
    QTest::newRow("above U+00FF") << "x@y" << QString(30, QChar(0x20AC)) << true;
}

void TestProtect::credentialCutAt200()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(bool, cut);
    const QString uncut = uncutCredential(email, password);
    // Checks the row itself first: a row meant to be cut must really exceed 200 letters, or the
    // last comparison would say nothing about the cut.
    QCOMPARE(uncut.size() > 200, cut);
    const QString credential = EncodeLoginPassword(email, password);
    QVERIFY(isLowerLatin(credential));
    QVERIFY(!credential.isEmpty());
    QCOMPARE(credential, uncut.left(200));
}

void TestProtect::nibbleScramble_data()
{
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("nibbles");
    QTest::newRow("empty") << ""
                           << "";
    // A is 0x41. Its front is the low digit followed by 0, its back is 0 followed by the high
    // digit: 10 and 04.
    QTest::newRow("one") << "A"
                         << "1004";
    // The fronts 20 of B and 10 of A come first, in reverse order, then the backs 04 of A and 04
    // of B in text order.
    QTest::newRow("fronts last first, backs first first") << "AB"
                                                          << "20100404";
    QTest::newRow("NUL") << codeUnits({0}) << "0000";
    QTest::newRow("U+00FF") << codeUnits({0xFF}) << "F00F";
    QTest::newRow("U+00E9") << codeUnits({0xE9}) << "900E";
    // The back needs more than two digits: the form no longer holds the code.
    QTest::newRow("above U+00FF") << codeUnits({0x1234}) << "40123";
}

void TestProtect::nibbleScramble()
{
    QFETCH(QString, plain);
    QFETCH(QString, nibbles);
    QCOMPARE(NibbleScramble(plain), nibbles);
}

void TestProtect::textToHex_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hex");
    QTest::newRow("empty") << ""
                           << "";
    // The code of a character is written in hexadecimal, so the digit 2 becomes 32 and the digit 0
    // becomes 30.
    QTest::newRow("nibble form") << "20100404"
                                 << "3230313030343034";
    QTest::newRow("upper-case digits") << "F0"
                                       << "4630";
    QTest::newRow("small code padded") << codeUnits({5}) << "05";
    // Two digits are the least, not the most. A three-digit code breaks the division into pairs
    // that HexToText relies on.
    QTest::newRow("above U+00FF") << codeUnits({0x100}) << "100";
}

void TestProtect::textToHex()
{
    QFETCH(QString, text);
    QFETCH(QString, hex);
    QCOMPARE(TextToHex(text), hex);
}

void TestProtect::hexToSymbols_data()
{
    QTest::addColumn<QString>("hex");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QString>("symbols");
    QTest::newRow("empty") << "" << true << "";
    // A digit d becomes the character with code 65 + 2d: 0 is A, 10 is U and 15 is the underscore,
    // code 95.
    QTest::newRow("all sixteen") << "0123456789ABCDEF" << true << "ACEGIKMOQSUWY[]_";
    QTest::newRow("lower case") << "abcdef" << true << "UWY[]_";
    QTest::newRow("not a digit") << "3G" << false << "";
    QTest::newRow("blank") << " 1" << false << "";
}

void TestProtect::hexToSymbols()
{
    QFETCH(QString, hex);
    QFETCH(bool, readable);
    QFETCH(QString, symbols);
    const std::optional<QString> actual = HexToSymbols(hex);
    QCOMPARE(actual.has_value(), readable);
    if (readable)
        QCOMPARE(*actual, symbols);
}

void TestProtect::symbolsToHex_data()
{
    QTest::addColumn<QString>("symbols");
    QTest::addColumn<QString>("hex");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("all sixteen") << "ACEGIKMOQSUWY[]_"
                                 << "0123456789ABCDEF";
    // The way back is (code - 65) / 2 in integers. B gives 1 / 2 = 0, the same as A.
    QTest::newRow("between symbols truncates") << "B"
                                               << "0";
    QTest::newRow("-1/2 truncates toward zero") << "@"
                                                << "0";
    // The code 63 gives -2 / 2 = -1, written as eight digits. One symbol can thus yield more than
    // one hexadecimal digit and shift the pairs behind it.
    QTest::newRow("negative: 32-bit two's complement") << "?"
                                                       << "FFFFFFFF";
    QTest::newRow("NUL") << codeUnits({0}) << "FFFFFFE0";
    QTest::newRow("beyond the map") << "z"
                                    << "1C";
    QTest::newRow("largest code") << codeUnits({0xFFFF}) << "7FDF";
}

void TestProtect::symbolsToHex()
{
    QFETCH(QString, symbols);
    QFETCH(QString, hex);
    QCOMPARE(SymbolsToHex(symbols), hex);
}

void TestProtect::hexToText_data()
{
    QTest::addColumn<QString>("hex");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "" << true << "";
    QTest::newRow("pairs") << "4142" << true << "AB";
    QTest::newRow("last digit without partner ignored") << "414" << true << "A";
    QTest::newRow("lower case") << "ff00" << true << codeUnits({0xFF, 0});
    QTest::newRow("not hexadecimal") << "414G" << false << "";
    // The bad character has no partner and is dropped before it is looked at, unlike the one in
    // 414G.
    QTest::newRow("unpaired non-digit ignored") << "41G" << true << "A";
}

void TestProtect::hexToText()
{
    QFETCH(QString, hex);
    QFETCH(bool, readable);
    QFETCH(QString, text);
    const std::optional<QString> actual = HexToText(hex);
    QCOMPARE(actual.has_value(), readable);
    if (readable)
        QCOMPARE(*actual, text);
}

void TestProtect::nibbleUnscramble_data()
{
    QTest::addColumn<QString>("nibbles");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QString>("plain");
    QTest::newRow("empty") << "" << true << "";
    QTest::newRow("fewer than four") << "201" << true << "";
    QTest::newRow("one character") << "1004" << true << "A";
    QTest::newRow("order restored") << "20100404" << true << "AB";
    // The backs are counted from the end: the front pair is 10 and the back pair the last two
    // digits, 40. The front gives 1 and the 0 of the back the upper half, so the code is 1.
    QTest::newRow("odd length pairs from the back") << "10040" << true << codeUnits({1});
    QTest::newRow("front pair not hexadecimal") << "Z004" << false << "";
    QTest::newRow("back pair not hexadecimal") << "10G4" << false << "";
    // B could be read from 20 and 04, but the bad pair belonging to A refuses the whole text.
    QTest::newRow("second pair not hexadecimal") << "2010XX04" << false << "";
}

void TestProtect::nibbleUnscramble()
{
    QFETCH(QString, nibbles);
    QFETCH(bool, readable);
    QFETCH(QString, plain);
    const std::optional<QString> actual = NibbleUnscramble(nibbles);
    QCOMPARE(actual.has_value(), readable);
    if (readable)
        QCOMPARE(*actual, plain);
}

void TestProtect::scrambleGolden_data()
{
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("scrambled");
    // These values are stored on servers: a change here makes every stored
    // password unreadable.
    QTest::newRow("empty") << ""
                           << "";
    // The nibble form 20100404 becomes the hexadecimal 3230313030343034, whose digits map to
    // symbols: 3 is G, 2 is E, 0 is A, 1 is C and 4 is I.
    QTest::newRow("AB") << "AB"
                        << "GEGAGCGAGAGIGAGI";
    QTest::newRow("NUL") << codeUnits({0}) << "GAGAGAGA";
    QTest::newRow("U+00FF") << codeUnits({0xFF}) << "IMGAGAIM";
    QTest::newRow("U+00E9") << codeUnits({0xE9}) << "GSGAGAIK";
    QTest::newRow("docs: Pa\u00e9") << QString::fromUtf8("Paé") << "GSGAGCGAGAGAGAGKGAGMGAIK";
    QTest::newRow("password")
        << "Pa55w0rd!"
        << "GCGAGIGAGEGAGAGAGOGAGKGAGKGAGCGAGAGAGAGKGAGMGAGGGAGGGAGOGAGGGAGOGAGMGAGE";
}

void TestProtect::scrambleGolden()
{
    QFETCH(QString, plain);
    QFETCH(QString, scrambled);
    QCOMPARE(EncryptText(plain), scrambled);
    QCOMPARE(DecryptText(scrambled), plain);
}

void TestProtect::roundTripEveryCode()
{
    for (char16_t code = 0; code <= 0xFF; ++code) {
        const QString plain(QChar{code});
        const QString scrambled = EncryptText(plain);
        QVERIFY2(DecryptText(scrambled) == plain, qPrintable(QString::number(code)));
        // The nibble form is made of 0 to 9 and A to F, with codes 0x30 to 0x39 and 0x41 to 0x46.
        // Their hexadecimal digits stay within 0 to 9, so the symbols for 10 to 15 cannot appear.
        QVERIFY2(std::all_of(scrambled.cbegin(), scrambled.cend(),
                             [](QChar c) { return QStringLiteral("ACEGIKMOQS").contains(c); }),
                 qPrintable(QString::number(code)));
    }
}

void TestProtect::roundTrip_data()
{
    QTest::addColumn<QString>("plain");
    QTest::addColumn<int>("scrambledLength");
    QTest::newRow("empty") << "" << 0;
    // One character takes four nibble digits, eight hexadecimal digits and eight symbols, so 11
    // characters give 88.
    QTest::newRow("accented Latin letters") << QString::fromUtf8("Ünïcödé ßæø") << 88;
    QTest::newRow("31 characters") << QStringLiteral("abcdefghijklmnopqrstuvwxyz01234") << 248;
    QTest::newRow("32 characters") << QStringLiteral("abcdefghijklmnopqrstuvwxyz012345") << 256;
    QTest::newRow("all of U+0000..U+00FF") << allLatin1() << 2048;
}

void TestProtect::roundTrip()
{
    QFETCH(QString, plain);
    QFETCH(int, scrambledLength);
    const QString scrambled = EncryptText(plain);
    QCOMPARE(scrambled.size(), scrambledLength);
    QCOMPARE(DecryptText(scrambled), plain);
}

void TestProtect::decryptArbitrary_data()
{
    QTest::addColumn<QString>("scrambled");
    QTest::addColumn<QString>("plain");
    QTest::newRow("empty") << ""
                           << "";
    // Seven symbols give three characters after the pairing, 201, and a scrambled character needs
    // four.
    QTest::newRow("seven valid symbols") << "GEGAGCG"
                                         << "";
    QTest::newRow("seven other valid symbols") << "ACEGIKM"
                                               << "";
    QTest::newRow("one extra symbol ignored") << "GEGAGCGAGAGIGAGIA"
                                              << "AB";
    // Fifteen symbols leave 2010040, seven digits for one character: front 20 and back 40 give the
    // code 2.
    QTest::newRow("one symbol short") << "GEGAGCGAGAGIGAG" << codeUnits({2});
    // Hex form 01234567 gives the text \x01 # E g, whose first pair is not
    // hexadecimal: the output of the step before is returned.
    QTest::newRow("valid symbols, not a scrambled form")
        << "ACEGIKMO" << codeUnits({0x01, 0x23, 0x45, 0x67});
    // The one symbol becomes FFFFFFFF, hence four characters U+00FF. They are no nibble form, so
    // they are returned as they are.
    QTest::newRow("negative reverse map") << "?" << codeUnits({0xFF, 0xFF, 0xFF, 0xFF});
    QTest::newRow("non-ASCII, too short") << codeUnits({0xE9}) << "";
    // (8364 - 65) / 2 = 4149 is 0x1035, so the two symbols give 10351035 and four characters.
    QTest::newRow("above U+00FF") << codeUnits({0x20AC, 0x20AC})
                                  << codeUnits({0x10, 0x35, 0x10, 0x35});
    QTest::newRow("lone surrogate, odd length")
        << codeUnits({0xD800, u'x', u'y'}) << codeUnits({0x6B, 0xDF, 0x1B, 0x1C});
}

void TestProtect::decryptArbitrary()
{
    QFETCH(QString, scrambled);
    QFETCH(QString, plain);
    QCOMPARE(DecryptText(scrambled), plain);
}

// Whatever a stored cell holds, the text shown for it can be saved again
// unchanged: DecryptText only ever yields characters that scramble faithfully.
void TestProtect::decryptedTextScramblesBack()
{
    // The fixed seed makes the same texts come up in each run, so a failure can be repeated.
    QRandomGenerator random(20240611);
    for (int round = 0; round < 2000; ++round) {
        QString scrambled(random.bounded(0, 41), Qt::Uninitialized);
        for (QChar &c : scrambled) {
            const quint32 range = random.bounded(3);
            // The first range ends just above the underscore, code 0x5F, so it takes in the
            // sixteen symbols; the second covers Latin-1 and the third any code unit, surrogates
            // included.
            const quint32 top = range == 0 ? 0x60 : range == 1 ? 0x100 : 0x10000;
            c = QChar(static_cast<char16_t>(random.bounded(top)));
        }
        const QString plain = DecryptText(scrambled);
        // Holds because HexToText makes characters from two hexadecimal digits, at most 0xFF.
        // Without it the round trip below could not succeed.
        QVERIFY2(CanScrambleText(plain), qPrintable(unitsInHex(scrambled)));
        QVERIFY2(DecryptText(EncryptText(plain)) == plain, qPrintable(unitsInHex(scrambled)));
    }
}

void TestProtect::canScrambleText_data()
{
    QTest::addColumn<QString>("plain");
    QTest::addColumn<bool>("representable");
    QTest::newRow("empty") << "" << true;
    QTest::newRow("ASCII") << "Pa55w0rd!" << true;
    QTest::newRow("NUL and U+00FF") << codeUnits({0, 0xFF}) << true;
    QTest::newRow("accented Latin-1") << QString::fromUtf8("café") << true;
    // 0x100 is the first code whose back part needs a third digit; a single such character makes
    // the text unfit.
    QTest::newRow("U+0100") << codeUnits({u'a', 0x100}) << false;
    QTest::newRow("euro sign") << QString::fromUtf8("100€") << false;
    QTest::newRow("outside the BMP") << QString::fromUtf8("😀") << false;
}

void TestProtect::canScrambleText()
{
    QFETCH(QString, plain);
    QFETCH(bool, representable);
    QCOMPARE(CanScrambleText(plain), representable);
    // Ties the predicate to the real behaviour in both directions: what it refuses must indeed
    // come back changed.
    QCOMPARE(DecryptText(EncryptText(plain)) == plain, representable);
}

// Provides main without creating an application object. The moc file is included after it because
// a class with Q_OBJECT is defined in a source file.
QTEST_APPLESS_MAIN(TestProtect)
#include "test_protect.moc"
