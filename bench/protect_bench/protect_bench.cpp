// Prints how long credential derivation and password scrambling take.

#include "unit_encryption.h"

#include <QElapsedTimer>
#include <QStringList>
#include <cstdio>
#include <functional>

namespace {

// Each report() makes this many calls, so a total of 250 ms works out at 2.5 us per call.
constexpr int kCalls = 100000;

// Typical inputs, varied so that no call can be folded into another.
QStringList samplePasswords()
{
    // The 64 texts differ only in the number put in for %1, from 0 up to 63 * 7919 = 498897, and
    // the ä keeps a non-ASCII character in each.
    QStringList passwords;
    for (int i = 0; i < 64; ++i)
        passwords.append(QStringLiteral("Pa55w0rd!%1-Säure").arg(i * 7919));
    return passwords;
}

QStringList sampleEmails()
{
    QStringList emails;
    for (int i = 0; i < 64; ++i)
        emails.append(QStringLiteral("user%1.name@example%2.com").arg(i).arg(i % 5));
    return emails;
}

void report(const char *what, const std::function<qsizetype(int)> &call)
{
    // Adding up the output sizes and printing the sum keeps the results in use, so the calls
    // cannot be dropped as dead code.
    qsizetype sink = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kCalls; ++i)
        sink += call(i);
    const double totalMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    std::printf("%-34s %d calls in %9.2f ms, %7.3f us per call (output chars %lld)\n", what, kCalls,
                totalMs, totalMs * 1000.0 / kCalls, static_cast<long long>(sink));
}

} // namespace

int main()
{
    const QStringList passwords = samplePasswords();
    const QStringList emails = sampleEmails();

    report("credential derivation", [&](int i) {
        // Both lists hold 64 texts, so call i pairs email and password i % 64 and the same 64
        // pairs come round again.
        return EncodeLoginPassword(emails.at(i % emails.size()), passwords.at(i % passwords.size()))
            .size();
    });
    report("scramble/unscramble round trip", [&](int i) {
        return DecryptText(EncryptText(passwords.at(i % passwords.size()))).size();
    });
    return 0;
}
