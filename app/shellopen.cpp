/*
 * Turns a text into a URL and passes it to the replacement opener if one is set, else to the
 * desktop.
 */
#include "shellopen.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

ShellOpener &shellOpenerOverride()
{
    static ShellOpener opener;
    return opener;
}

} // namespace

QUrl ShellOpenUrl(const QString &target)
{
    // At least two characters must precede the colon, so "C:\notes.txt" is a file path, not a
    // scheme "C".
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    if (target.isEmpty())
        return {};
    if (target.startsWith(QStringLiteral("www."), Qt::CaseInsensitive))
        return QUrl(QStringLiteral("http://") + target);
    if (scheme.match(target).hasMatch())
        return QUrl(target);
    return QUrl::fromLocalFile(QFileInfo(target).absoluteFilePath());
}

void ShellOpen(const QString &target)
{
    const QUrl url = ShellOpenUrl(target);
    // An empty target ends here, as its URL is invalid.
    if (!url.isValid())
        return;
    if (const ShellOpener &opener = shellOpenerOverride())
        opener(url);
    else
        QDesktopServices::openUrl(url);
}

void SetShellOpenerForTesting(ShellOpener opener)
{
    shellOpenerOverride() = std::move(opener);
}
