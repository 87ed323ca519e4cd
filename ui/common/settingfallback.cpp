/*
 * Wraps the settings calls so that a std::exception ends here, as a report and, for reads, as the
 * caller's default. Reads pass that default twice: to the read itself, and to orReport() for when
 * the read throws.
 */
#include "settingfallback.h"

#include "messages.h"
#include "unit_commonfn.h"

#include <QSet>
#include <exception>

namespace {

template<class Value, class Access> Value orReport(Access access, Value fallback)
{
    try {
        return access();
    } catch (const std::exception &error) {
        ReportSettingsProblem(QString::fromUtf8(error.what()));
        return fallback;
    }
}

} // namespace

QString ReadConfigStringOrDefault(const QString &section, const QString &key,
                                  const QString &defaultValue)
{
    return orReport([&] { return ReadConfigString(section, key, defaultValue); }, defaultValue);
}

int ReadConfigIntegerOrDefault(const QString &section, const QString &key, int defaultValue)
{
    return orReport([&] { return ReadConfigInteger(section, key, defaultValue); }, defaultValue);
}

void WriteConfigStringOrReport(const QString &section, const QString &key, const QString &value)
{
    try {
        WriteConfigString(section, key, value);
    } catch (const std::exception &error) {
        ReportSettingsProblem(QString::fromUtf8(error.what()));
    }
}

void ReportSettingsProblem(const QString &problem)
{
    // Compares whole texts, so two errors that differ in one word are both reported.
    static QSet<QString> reported;
    if (reported.contains(problem))
        return;
    // Inserted before the message is shown, so that the same failure occurring while the box is
    // open does not open a second one.
    reported.insert(problem);
    ReportError(problem + QStringLiteral("\r\nThe default settings are used where needed, and "
                                         "changed settings are not kept."));
}
