#pragma once

#include "ttabledataset.h"

#include <QString>

// A dataset filled from a provider that it finds by name among its owner's
// components.
class TClientDataSet : public TTableDataSet
{
    Q_OBJECT

public:
    explicit TClientDataSet(QObject *parent = nullptr);
    ~TClientDataSet() override;

    QString ProviderName() const { return m_providerName; }
    void SetProviderName(const QString &name);

    // Fetches the rows through the provider and stands on the first of them.
    void Open();

private:
    QString m_providerName;
};
