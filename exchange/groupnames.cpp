#include "groupnames.h"

namespace {

constexpr int kNoGroup = 100;
constexpr int kPersonal = 101;
constexpr int kWork = 102;

const QString kPersonalName = QStringLiteral("Personal");
const QString kWorkName = QStringLiteral("Work");

} // namespace

namespace GroupNames {

int idForName(const QString &name)
{
    for (const Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
        if (name.compare(kPersonalName, cs) == 0)
            return kPersonal;
        if (name.compare(kWorkName, cs) == 0)
            return kWork;
    }
    return kNoGroup;
}

QString nameForId(int groupId)
{
    if (groupId == kPersonal)
        return kPersonalName;
    if (groupId == kWork)
        return kWorkName;
    return {};
}

QString displayName(int groupId)
{
    const QString name = nameForId(groupId);
    return name.isEmpty() ? QStringLiteral("All") : name;
}

} // namespace GroupNames
