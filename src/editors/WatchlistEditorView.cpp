/*
 * Lets the user edit the watchlist in a window-modal dialog and points out tickers with reverse
 * splits. Edits go straight to the store, whose symbolsChanged signal rebuilds the rows, so the
 * action methods do not touch the list model themselves. Split texts, footer and coverage badges
 * follow the signals of the services object. Badges are computed on a background queue and return
 * to the main thread with a generation number, so an outdated result is dropped. The widgets,
 * model and delegate must exist before any refresh method runs.
 */
#include "editors/WatchlistEditorView.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <set>
#include <utility>

#include "editors/WatchlistRowDelegate.h"
#include "editors/WatchlistRowsModel.h"
#include "platform/MainThread.h"
#include "platform/SerialQueue.h"
#include "session/SymbolListStore.h"
#include "settings/ProductIdentity.h"
#include "widgets/Buttons.h"
#include "widgets/FontRoles.h"
#include "widgets/ReadablePlaceholder.h"
#include "widgets/ScreenRoom.h"
#include "widgets/StyledLabel.h"
#include "widgets/Theme.h"

namespace quillex::editors {

using widgets::FontRole;
using widgets::StyledLabel;
using widgets::TextStyle;
using widgets::Theme;
using widgets::TintedButton;

namespace {

constexpr int kPadding = 20;
constexpr int kSpacing = 16;
constexpr int kAddRowSpacing = 10;
constexpr int kTickerFieldWidth = 140;
constexpr int kListMinimumHeight = 280;

const QString kLockedBanner =
    QStringLiteral("Locked during backtest — you can review symbols but not edit.");
const QString kLockedSubtitle =
    QStringLiteral("Watchlist is view-only while a backtest is running.");
const QString kSubtitle =
    QStringLiteral("Add tickers below. Changes save when you tap Done (and on each add/remove).");
const QString kReverseSplitHelp = QStringLiteral(
    "Reverse splits in the last 10 years: split-adjusted history prices these far above trade "
    "notional, so backtests skip them until after the crash.");

// Return runs Add and stops there: it must not reach the sheet's default button (Done).
class TickerField final : public QLineEdit {
public:
    explicit TickerField(std::function<void()> submit) : submit_(std::move(submit)) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // The base class does not see these keys, so QLineEdit's returnPressed is not emitted
            // for them. Code that wants to react to Return has to go through submit_.
            submit_();
            event->accept();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }

private:
    std::function<void()> submit_;
};

// Delete and Backspace remove the selected rows.
class RowsView final : public QListView {
public:
    explicit RowsView(std::function<void()> deleteSelection)
        : deleteSelection_(std::move(deleteSelection)) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Both keys are handled because the main delete key on Mac keyboards arrives as Backspace.
        // The key is consumed even if the callback does nothing, as when the editor is locked or
        // no row is selected.
        if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
            deleteSelection_();
            event->accept();
            return;
        }
        QListView::keyPressEvent(event);
    }

private:
    std::function<void()> deleteSelection_;
};

// One line, elided at the right; the whole text stays in the tooltip.
class OneLineLabel final : public StyledLabel {
public:
    explicit OneLineLabel(FontRole role) : StyledLabel(QString(), role) {
        // With the width hint ignored, a long message cannot widen the footer, and replacing the
        // text during a resize does not ask for a new width.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setWordWrap(false);
    }
    void setFullText(const QString& text) {
        full_ = text;
        setToolTip(text);
        refresh();
    }
    const QString& fullText() const { return full_; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        StyledLabel::resizeEvent(event);
        refresh();
    }

private:
    // Always elides from full_, not from the text on display, so the label can show more again
    // when it grows. Before the first layout the width may be 0, and the full text is set until a
    // resize brings a real width.
    void refresh() {
        const int width = contentsRect().width();
        setText(width > 0 ? fontMetrics().elidedText(full_, Qt::ElideRight, width) : full_);
    }
    QString full_;
};

// A menu title shows "&" literally only when doubled.
QString menuTitle(const std::string& label) {
    // "A&B" becomes "A&&B"; with a single "&" the menu would hide it and underline the B as a
    // shortcut key.
    return QString::fromStdString(label).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace

WatchlistEditorView::WatchlistEditorView(session::SymbolListStore& store, bool locked,
                                         QWidget* parent)
    : WatchlistEditorView(store, locked, Options{}, parent) {}

// The store is held by reference and must outlive the dialog. A quillexApp value in the options
// overrides the application's own answer when the presets are chosen.
WatchlistEditorView::WatchlistEditorView(session::SymbolListStore& store, bool locked,
                                         Options options, QWidget* parent)
    : QDialog(parent),
      store_(store),
      services_(options.services),
      locked_(locked),
      presets_(watchlistPresets(options.quillexApp.value_or(settings::isQuillexApp()))) {
    // The fallback services are a child of the dialog and are deleted with it. An object passed in
    // stays the caller's and has to live as long as the dialog.
    if (services_ == nullptr)
        services_ =
            new SharedWatchlistEditorServices(SharedWatchlistEditorServices::Instances{}, this);
    setWindowTitle(QStringLiteral("Watchlist"));
    setWindowModality(Qt::WindowModal);
    widgets::fitSheetToScreen(*this, {kWidth, kHeight}, {kWidth, kHeight}, {kWidth, kHeight});
    // Has to come before the connections and refreshes below, which use delegate_, model_ and the
    // labels it creates.
    buildInterface();

    // Rows are rebuilt at once using the badges already known, and a new job then covers the
    // changed list. Before the first show no job is started, because showEvent() starts one for
    // whatever the list is by then.
    connect(&store_, &session::SymbolListStore::symbolsChanged, this, [this] {
        rebuildRows();
        if (shownOnce_) startBadgeJob();
    });
    connect(services_, &WatchlistEditorServices::splitsChanged, this,
            &WatchlistEditorView::refreshSplitTexts);
    connect(services_, &WatchlistEditorServices::lastSplitErrorChanged, this,
            &WatchlistEditorView::refreshFooter);
    // A change in the number of cached entries can change the coverage, so the badges are worked
    // out again.
    connect(services_, &WatchlistEditorServices::cacheEntryCountChanged, this, [this] {
        if (shownOnce_) startBadgeJob();
    });
    connect(delegate_, &WatchlistRowDelegate::removeRequested, this,
            &WatchlistEditorView::removeTicker);

    rebuildRows();
    // Called directly because setLocked() returns early when the value is unchanged, and would
    // leave the widgets without their first state.
    refreshLockedState();
}

WatchlistEditorView::~WatchlistEditorView() = default;

QListView& WatchlistEditorView::rowsView() const {
    return *rowsView_;
}

// Creates the widgets once, several of them with empty text: refreshLockedState() fills the
// subtitle, and refreshFooter() the count, the reverse-split button and the split error. Done is
// the dialog's default button, so the other buttons turn auto-default off to keep Return from
// moving to them.
void WatchlistEditorView::buildInterface() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kSpacing);

    auto* title = new StyledLabel(QStringLiteral("Watchlist"), FontRole::largeTitle);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setObjectName(QStringLiteral("title"));
    column->addWidget(title);

    lockBanner_ = new StyledLabel(kLockedBanner, FontRole::caption);
    lockBanner_->setTextColor(Theme::orange());
    lockBanner_->setObjectName(QStringLiteral("lockBanner"));
    column->addWidget(lockBanner_);

    subtitle_ = new StyledLabel(QString(), FontRole::subheadline, TextStyle::secondary);
    subtitle_->setObjectName(QStringLiteral("subtitle"));
    column->addWidget(subtitle_);

    auto* addRow = new QHBoxLayout;
    addRow->setSpacing(kAddRowSpacing);
    tickerField_ = new TickerField([this] { addTicker(); });
    tickerField_->setObjectName(QStringLiteral("tickerField"));
    tickerField_->setPlaceholderText(QStringLiteral("e.g. AAPL"));
    widgets::fitPlaceholderText(*tickerField_);
    tickerField_->setFixedWidth(kTickerFieldWidth);
    // Lines the field up with the buttons beside it, which share this height constant.
    tickerField_->setMinimumHeight(TintedButton::kHeight);
    addRow->addWidget(tickerField_, 0, Qt::AlignVCenter);

    addButton_ = new TintedButton(QStringLiteral("Add"), Theme::green());
    addButton_->setObjectName(QStringLiteral("addButton"));
    addButton_->setAutoDefault(false);
    connect(addButton_, &QPushButton::clicked, this, [this] { addTicker(); });
    addRow->addWidget(addButton_, 0, Qt::AlignVCenter);

    presetsButton_ = new TintedButton(QStringLiteral("Presets"), Theme::orange());
    presetsButton_->setObjectName(QStringLiteral("presetsButton"));
    presetsButton_->setAutoDefault(false);
    presetsButton_->setSymbol(QStringLiteral("list.bullet.rectangle"));
    presetsButton_->setToolTip(QStringLiteral("Replace the watchlist with a preset list"));
    presetsMenu_ = new QMenu(presetsButton_);
    for (std::size_t i = 0; i < presets_.size(); ++i) {
        if (presets_[i].dividerBefore) presetsMenu_->addSeparator();
        QAction* action = presetsMenu_->addAction(menuTitle(presets_[i].label));
        // Captures the index, not the preset, so presets_ must keep its order and size once the
        // menu is built.
        connect(action, &QAction::triggered, this, [this, i] { applyPreset(i); });
    }
    presetsButton_->setMenu(presetsMenu_);
    addRow->addWidget(presetsButton_, 0, Qt::AlignVCenter);
    addRow->addStretch(1);
    column->addLayout(addRow);

    errorLabel_ = new StyledLabel(QString(), FontRole::caption);
    errorLabel_->setTextColor(Theme::red());
    errorLabel_->setObjectName(QStringLiteral("errorLabel"));
    errorLabel_->hide();
    column->addWidget(errorLabel_);

    model_ = new WatchlistRowsModel(this);
    // The delegate takes a reference to the model, so the model is created first. Both are
    // children of the dialog.
    delegate_ = new WatchlistRowDelegate(*model_, this);
    rowsView_ = new RowsView([this] { deleteSelectedRows(); });
    rowsView_->setObjectName(QStringLiteral("rowsView"));
    rowsView_->setModel(model_);
    rowsView_->setItemDelegate(delegate_);
    rowsView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    rowsView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    rowsView_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    rowsView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lays the rows out again when the view is resized, so they follow its new width.
    rowsView_->setResizeMode(QListView::Adjust);
    rowsView_->setMouseTracking(true);
    rowsView_->setMinimumHeight(kListMinimumHeight);
    column->addWidget(rowsView_, 1);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(kAddRowSpacing);
    countLabel_ = new StyledLabel(QString(), FontRole::caption, TextStyle::secondary);
    countLabel_->setObjectName(QStringLiteral("countLabel"));
    footer->addWidget(countLabel_, 0, Qt::AlignVCenter);

    reverseSplitButton_ = new TintedButton(QString(), Theme::orange());
    reverseSplitButton_->setObjectName(QStringLiteral("reverseSplitButton"));
    reverseSplitButton_->setAutoDefault(false);
    reverseSplitButton_->setToolTip(kReverseSplitHelp);
    connect(reverseSplitButton_, &QPushButton::clicked, this,
            [this] { removeReverseSplitTickers(); });
    footer->addWidget(reverseSplitButton_, 0, Qt::AlignVCenter);

    auto* splitError = new OneLineLabel(FontRole::caption);
    splitError->setTextColor(Theme::red());
    splitError->setObjectName(QStringLiteral("splitErrorLabel"));
    // Stored through a base-class pointer that refreshFooter() casts back to OneLineLabel without
    // a check. No other label type may be put here.
    splitErrorLabel_ = splitError;
    // The error line takes most of the free width; the spacer keeps Done at its size when
    // there is no error.
    footer->addWidget(splitErrorLabel_, 10, Qt::AlignVCenter);
    footer->addStretch(1);

    doneButton_ = new TintedButton(QStringLiteral("Done"), Theme::blue());
    doneButton_->setObjectName(QStringLiteral("doneButton"));
    doneButton_->setDefault(true);
    connect(doneButton_, &QPushButton::clicked, this, [this] { finish(); });
    footer->addWidget(doneButton_, 0, Qt::AlignVCenter);
    column->addLayout(footer);
}

// A dialog can be shown more than once, but the split check and the first badge job run only the
// first time. The flag is set before either starts, so a store or cache signal raised from here on
// starts its own badge job.
void WatchlistEditorView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (shownOnce_) return;
    shownOnce_ = true;
    services_->refreshSplits(store_.symbols());
    startBadgeJob();
}

// ---- Actions ------------------------------------------------------------------------------

void WatchlistEditorView::addTicker() {
    // Disabled widgets already block most edits while locked, but each action checks again, since
    // a key press in the list or a signal can still reach it.
    if (locked_) return;
    const std::string typed = tickerField_->text().toStdString();
    // add() returns a message when it refuses the ticker and nothing when it accepts it. After a
    // refusal the typed text stays in the field so that it can be corrected.
    if (auto refusal = store_.add(typed)) {
        setErrorMessage(QString::fromStdString(*refusal));
        return;
    }
    setErrorMessage(std::nullopt);
    tickerField_->clear();
    // Asks only about the new ticker, taken from the end of the list in the form the store keeps,
    // not as it was typed. This relies on add() appending.
    if (!store_.symbols().empty()) services_->refreshSplits({store_.symbols().back()});
}

// Replaces the whole list instead of merging into it. The split check comes second so that it
// reads the new symbols; an index out of range does nothing.
void WatchlistEditorView::applyPreset(std::size_t presetIndex) {
    if (locked_ || presetIndex >= presets_.size()) return;
    store_.replaceAll(*presets_[presetIndex].symbols);
    services_->refreshSplits(store_.symbols());
}

// Only the store is changed here; the row disappears when symbolsChanged leads to rebuildRows().
void WatchlistEditorView::removeTicker(const QString& symbol) {
    if (locked_) return;
    store_.remove(symbol.toStdString());
}

void WatchlistEditorView::deleteSelectedRows() {
    if (locked_) return;
    // Row numbers equal store offsets because rebuildRows() makes one row per symbol in the same
    // order. They are handed over together, since removing one by one shifts the rest: with A, B,
    // C, D and rows 1 and 3 selected, D moves to offset 2 once B is gone.
    std::set<std::size_t> offsets;
    for (const QModelIndex& index : rowsView_->selectionModel()->selectedIndexes())
        offsets.insert(static_cast<std::size_t>(index.row()));
    if (offsets.empty()) return;
    store_.removeAtOffsets(offsets);
}

void WatchlistEditorView::removeReverseSplitTickers() {
    if (locked_) return;
    // Works on a copy because each remove() can raise symbolsChanged, and rebuildRows() then
    // clears and refills reverseSplitTickers_ in the middle of the loop.
    const std::vector<std::string> tickers = reverseSplitTickers_;
    for (const auto& ticker : tickers) store_.remove(ticker);
}

void WatchlistEditorView::finish() {
    if (!locked_) {
        // Every change was stored as it was made. Writing an unchanged list again would stamp
        // it as new and could overwrite a newer list from another computer at the next sync.
        const auto stored = services_->storedWatchlist();
        // The comparison includes order, so stored A, B against current B, A is written, while an
        // identical list is not. A list that was never stored is written too. While locked, the
        // dialog closes without writing.
        if (!stored || *stored != store_.symbols()) services_->writeWatchlist(store_.symbols());
    }
    accept();
}

// ---- State --------------------------------------------------------------------------------

void WatchlistEditorView::setLocked(bool locked) {
    // Lock sources may signal without a real change; returning here avoids measuring the rows
    // again for nothing.
    if (locked_ == locked) return;
    locked_ = locked;
    refreshLockedState();
}

// Derives the widgets' state from locked_ in one place. The list itself stays enabled so that it
// can still be scrolled and read, which is why deleteSelectedRows() has its own lock check.
void WatchlistEditorView::refreshLockedState() {
    lockBanner_->setVisible(locked_);
    subtitle_->setText(locked_ ? kLockedSubtitle : kSubtitle);
    tickerField_->setEnabled(!locked_);
    addButton_->setEnabled(!locked_);
    presetsButton_->setEnabled(!locked_);
    reverseSplitButton_->setEnabled(!locked_);
    // Must precede updateRows() below, so that the new measurements use the delegate's new state.
    delegate_->setLocked(locked_);
    // The remove buttons come or go: rows are measured again.
    model_->updateRows(model_->rows());
}

// Passing nullopt clears the message and hides its label, so an empty error line takes up no room.
void WatchlistEditorView::setErrorMessage(std::optional<QString> message) {
    errorMessage_ = std::move(message);
    errorLabel_->setText(errorMessage_.value_or(QString()));
    errorLabel_->setVisible(errorMessage_.has_value());
}

// An empty result means there is nothing to warn about. rebuildRows() and refreshSplitTexts() use
// that to decide which tickers the bulk remove button covers.
QString WatchlistEditorView::splitLineFor(const std::string& symbol) const {
    return reverseSplitLine(
        usableSplits(services_->reverseSplitsInWindow(symbol, kReverseSplitWindowMonths)));
}

WatchlistRow WatchlistEditorView::makeRow(const std::string& symbol) const {
    WatchlistRow row;
    row.symbol = QString::fromStdString(symbol);
    if (const auto name = services_->tickerName(symbol)) row.name = QString::fromStdString(*name);
    row.splitLine = splitLineFor(symbol);
    // Uses the table from the last finished job, so known symbols keep their badges during a
    // rebuild. A symbol just added has default badges until its job reports.
    if (const auto it = badges_.find(symbol); it != badges_.end()) row.badges = it->second;
    return row;
}

// Builds the rows and the reverse-split list in the same pass, so the number on the remove button
// matches the rows that carry a split line. The footer is refreshed last because it reads that
// list.
void WatchlistEditorView::rebuildRows() {
    const auto& symbols = store_.symbols();
    std::vector<WatchlistRow> rows;
    rows.reserve(symbols.size());
    reverseSplitTickers_.clear();
    for (const auto& symbol : symbols) {
        rows.push_back(makeRow(symbol));
        if (!rows.back().splitLine.isEmpty()) reverseSplitTickers_.push_back(symbol);
    }
    model_->resetRows(std::move(rows));
    refreshFooter();
}

void WatchlistEditorView::refreshSplitTexts() {
    const auto& symbols = store_.symbols();
    std::vector<WatchlistRow> rows = model_->rows();
    // Rows and symbols are paired by index below, so differing counts call for a full rebuild.
    // Otherwise only the split line is replaced, and names and badges are kept.
    if (rows.size() != symbols.size()) {
        rebuildRows();
        return;
    }
    reverseSplitTickers_.clear();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].splitLine = splitLineFor(symbols[i]);
        if (!rows[i].splitLine.isEmpty()) reverseSplitTickers_.push_back(symbols[i]);
    }
    model_->updateRows(std::move(rows));
    refreshFooter();
}

void WatchlistEditorView::refreshFooter() {
    countLabel_->setText(QString::number(static_cast<qlonglong>(store_.symbols().size())) +
                         QStringLiteral(" ticker(s)"));
    // Hidden when no ticker is affected. The number comes from reverseSplitTickers_, so that list
    // must be up to date before this runs.
    reverseSplitButton_->setVisible(!reverseSplitTickers_.empty());
    reverseSplitButton_->setText(
        QStringLiteral("Remove ") +
        QString::number(static_cast<qlonglong>(reverseSplitTickers_.size())) +
        QStringLiteral(" reverse-split ticker(s)"));
    auto* splitError = static_cast<OneLineLabel*>(splitErrorLabel_);
    const auto error = services_->lastSplitError();
    splitError->setFullText(error ? QStringLiteral("Split check failed: ") +
                                        QString::fromStdString(*error)
                                  : QString());
    splitError->setVisible(error.has_value());
}

// ---- Badges -------------------------------------------------------------------------------

void WatchlistEditorView::startBadgeJob() {
    // Each job gets the next number. If job 4 is still running when the list changes, job 5 starts
    // and badgeGeneration_ becomes 5, so the result of job 4 is ignored when it arrives. The
    // counter is a plain member, changed and compared on the main thread only.
    const std::uint64_t generation = ++badgeGeneration_;
    // Becomes null when the dialog is destroyed. The worker only passes it along; it is tested in
    // the closure posted to the main thread, so a result that arrives after closing is dropped.
    QPointer<WatchlistEditorView> self(this);
    // The symbols are copied and the look-up is created here, on the calling thread. The worker
    // then uses only these captures and never touches store_ or services_.
    platform::GlobalQueue::utility().async([self, generation, symbols = store_.symbols(),
                                            lookup = services_->coverageLookup()] {
        // Held by a shared pointer so that copying the posted closure does not copy the table. It
        // also lets the closure, whose captures are const, move the contents out.
        auto table = std::make_shared<WatchlistBadgeTable>(computeWatchlistBadges(symbols, lookup));
        platform::postToMain([self, generation, table] {
            if (self) self->applyBadges(generation, std::move(*table));
        });
    });
}

void WatchlistEditorView::applyBadges(std::uint64_t generation, WatchlistBadgeTable table) {
    if (generation != badgeGeneration_) return;  // a newer job is on its way
    // The table is kept as well as applied, because makeRow() reads it at the next rebuild.
    badges_ = std::move(table);
    std::vector<WatchlistRow> rows = model_->rows();
    for (auto& row : rows) {
        const auto it = badges_.find(row.symbol.toStdString());
        // A symbol missing from the new table goes back to default badges instead of keeping those
        // of an earlier job.
        row.badges = it != badges_.end() ? it->second : WatchlistBadges{};
    }
    model_->updateRows(std::move(rows));
    // Sent after the rows are updated, and only for a result that was applied. The number of a job
    // that was overtaken is not announced.
    Q_EMIT badgesApplied(generation);
}

}  // namespace quillex::editors
