#pragma once

#include <QString>
#include <QUrl>
#include <functional>

// Hands a web address or a document path to the desktop; failures are not reported.
void ShellOpen(const QString &target);

// The URL ShellOpen hands over: "www." gains "http://", a text with a scheme is
// taken as given, anything else is a local file path (relative to the working folder).
QUrl ShellOpenUrl(const QString &target);

// Test seam. An empty opener restores production behaviour.
using ShellOpener = std::function<void(const QUrl &)>;
void SetShellOpenerForTesting(ShellOpener opener);
