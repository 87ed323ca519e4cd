/*
 * Translates between group ids and the names used in files and in the dialog.
 */
#include "groupnames.h"

#include "itemgroup.h"

namespace {

const QString kPersonalName = QLatin1StringView(ItemGroup::kPersonalName);
const QString kWorkName = QLatin1StringView(ItemGroup::kWorkName);

} // namespace

namespace GroupNames {

int idForName(const QString &name)
{
    // Both names are tried exactly before either is tried ignoring case: "work" fails the first
    // pass and gives kWork in the second.
    for (const Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
        if (name.compare(kPersonalName, cs) == 0)
            return ItemGroup::kPersonal;
        if (name.compare(kWorkName, cs) == 0)
            return ItemGroup::kWork;
    }
    return ItemGroup::kAll;
}

QString nameForId(int groupId)
{
    if (groupId == ItemGroup::kPersonal)
        return kPersonalName;
    if (groupId == ItemGroup::kWork)
        return kWorkName;
    return {};
}

QString displayName(int groupId)
{
    // Any id but the two named ones, unknown ids included, shows as kAllName.
    const QString name = nameForId(groupId);
    return name.isEmpty() ? QString::fromLatin1(ItemGroup::kAllName) : name;
}

} // namespace GroupNames
