/*
 * Fills the dataset on demand: Open() finds the provider among the siblings under the same parent
 * and loads the rows it returns. An open dataset is left alone, so fresh rows need a close first.
 */
#include "tclientdataset.h"

#include "edatabaseerror.h"
#include "tdatasetprovider.h"

TClientDataSet::TClientDataSet(QObject *parent)
    : TTableDataSet(parent)
{
}

TClientDataSet::~TClientDataSet() = default;

void TClientDataSet::SetProviderName(const QString &name)
{
    m_providerName = name;
}

void TClientDataSet::Open()
{
    if (Active())
        return;
    TDataSetProvider *provider =
        parent()
            ? parent()->findChild<TDataSetProvider *>(m_providerName, Qt::FindDirectChildrenOnly)
            : nullptr;
    // The empty name is refused separately because findChild() with a null name matches any
    // provider.
    if (!provider || m_providerName.isEmpty())
        throw EDatabaseError(QStringLiteral("Missing data provider \"%1\"").arg(m_providerName));
    Load(provider->GetData());
}
