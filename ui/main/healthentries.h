#pragma once

#include "healthreport.h"

#include <QList>

class ItemListModel;

// Every entry of the list, filtered out or not, as the health analysis reads
// it: the password unscrambled, the last change from the Modified column.
QList<HealthEntry> HealthEntriesOf(const ItemListModel &items);
