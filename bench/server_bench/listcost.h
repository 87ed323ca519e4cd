#pragma once

#include "latencysample.h"

#include <QString>

// The server's own work for one piGetList, measured in process without the
// network: session check, reading the entries, opening their texts, sorting,
// building the rows and encoding the reply frame. Runs over a database of its
// own, once with the texts sealed and once stored as given, so that the
// difference is what sealing costs.
class ListCost
{
public:
    enum class Texts { Sealed, Plain };

    // Times `calls` lists of `entries` entries; an empty sample and *error
    // set when the store cannot be set up.
    static LatencySample measure(Texts texts, int entries, int calls, QString *error);
};
