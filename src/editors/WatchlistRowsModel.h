#pragma once
// The rows of the watchlist editor's list, in watchlist order. The editor fills them when the
// list, the splits or the badges change; painting only reads them.
#include <QAbstractListModel>
#include <vector>

#include "editors/WatchlistRows.h"

namespace quillex::editors {

class WatchlistRowsModel final : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const WatchlistRow& row(int index) const { return rows_[static_cast<std::size_t>(index)]; }
    const std::vector<WatchlistRow>& rows() const { return rows_; }

    // A different list: the view starts over (selection and scrolling).
    void resetRows(std::vector<WatchlistRow> rows);
    // The same symbols with new texts or badges: the selection stays, heights are measured
    // again.
    void updateRows(std::vector<WatchlistRow> rows);

private:
    std::vector<WatchlistRow> rows_;
};

}  // namespace quillex::editors
