#pragma once

#include "importpreview.h"

#include <QAbstractTableModel>
#include <QList>

// An import's rows as they will be stored, with their state and reason.
// Ready and duplicate rows carry a check box: checked rows are stored when
// the user confirms. Passwords are not shown.
class ImportPreviewModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column {
        kRow,
        kState,
        kTitle,
        kReason,
        kLogin,
        kUrl,
        kGroup,
        kFavourite,
        kEntryDate,
        kColumnCount
    };

    using QAbstractTableModel::QAbstractTableModel;

    void setRows(QList<PreviewRow> rows);
    const QList<PreviewRow> &rows() const { return m_rows; }
    int chosenCount() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

signals:
    void choiceChanged();

private:
    static bool choosable(const PreviewRow &row);
    QVariant text(const PreviewRow &row, int column) const;

    QList<PreviewRow> m_rows;
};
