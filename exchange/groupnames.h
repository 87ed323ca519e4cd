#pragma once

#include <QString>

// Groups as files name them. A name maps to Personal or Work when it equals
// one exactly, else when it equals one ignoring case; any other name, and
// none, means no group (100).
namespace GroupNames {

int idForName(const QString &name);

// "Personal" or "Work"; the empty text for no group.
QString nameForId(int groupId);

// The group as the entry dialog shows it: "All" for no group.
QString displayName(int groupId);

} // namespace GroupNames
