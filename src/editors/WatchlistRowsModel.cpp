/*
 * Serves prepared rows to Qt views; the two replacing methods swap in a whole vector and differ in
 * what they signal to the views.
 */
#include "editors/WatchlistRowsModel.h"

#include <utility>

namespace quillex::editors {

int WatchlistRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant WatchlistRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const WatchlistRow& r = row(index.row());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return r.symbol;
        case Qt::AccessibleDescriptionRole:
            return r.name;
        default:
            return {};
    }
}

void WatchlistRowsModel::resetRows(std::vector<WatchlistRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void WatchlistRowsModel::updateRows(std::vector<WatchlistRow> rows) {
    if (rows.size() != rows_.size()) {
        resetRows(std::move(rows));
        return;
    }
    // Persistent indexes aren't remapped here, so a selection stays with its symbol only if the
    // rows keep their order; the check above compares just the count.
    Q_EMIT layoutAboutToBeChanged();
    rows_ = std::move(rows);
    Q_EMIT layoutChanged();
}

}  // namespace quillex::editors
