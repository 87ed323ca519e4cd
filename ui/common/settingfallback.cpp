#include "settingfallback.h"

#include "messages.h"
#include "unit_commonfn.h"

#include <exception>

int ReadConfigIntegerOrDefault(const QString &section, const QString &key, int defaultValue)
{
    try {
        return ReadConfigInteger(section, key, defaultValue);
    } catch (const std::exception &error) {
        static bool reported = false;
        if (!reported) {
            reported = true;
            ReportError(QString::fromUtf8(error.what()));
        }
        return defaultValue;
    }
}
