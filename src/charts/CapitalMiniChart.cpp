/*
 * Shows the peak of deployed capital on a clickable button, beside a small step chart or, with
 * fewer than two points, a line of text. Store and settings signals carry no data here: each asks
 * the coalescer for an update, and its callback, refresh(), reads the current state again. The
 * merged events are thinned only when the list has changed, while labels, cap and scale are worked
 * out on each refresh. The constructor makes the first refresh itself, after all the child widgets
 * it touches exist.
 */
#include "charts/CapitalMiniChart.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>

#include "charts/PeakKeepingDownsample.h"
#include "settings/CapitalFigures.h"
#include "settings/Formatters.h"
#include "settings/TradingSettingsStore.h"
#include "widgets/FontRoles.h"
#include "widgets/StyledLabel.h"
#include "widgets/Theme.h"

namespace quillex::charts {
namespace {

using widgets::FontRole;
using widgets::StyledLabel;
using widgets::TextStyle;
using widgets::Theme;

constexpr int kHorizontalPadding = 8;
constexpr int kVerticalPadding = 4;
constexpr int kSpacing = 8;
constexpr qreal kCornerRadius = 8;
constexpr qreal kFaceOpacity = 0.08;
constexpr qreal kAreaOpacity = 0.25;
constexpr qreal kRuleOpacity = 0.7;

}  // namespace

// The top is the largest deployed amount, raised to the cap while the cap is not exceeded. A peak
// of 30,000 under a cap of 50,000 gives 50,000, so the cap's rule is in view; a peak of 60,000
// gives 60,000, which covers the cap anyway. The floor of 1 keeps the range from collapsing when
// there are no points or all are zero.
MiniChartScale miniChartScale(std::span<const session::DeploymentEvent> points,
                              std::optional<double> cap) {
    double maxDeployed = 0;
    for (const session::DeploymentEvent& point : points) {
        if (point.deployed > maxDeployed) maxDeployed = point.deployed;
    }
    double top = std::max(1.0, maxDeployed);
    if (cap && maxDeployed <= *cap) top = std::max(1.0, *cap);
    return {top, {0, top * CapitalMiniChart::kScaleHeadroom}};
}

QString miniChartPeakText(double peak) {
    // Written as a negation so that NaN, like zero and negative peaks, shows the missing-figure
    // text.
    if (!(peak > 0)) return Theme::missingFigure();
    return QStringLiteral("~") + QString::fromStdString(settings::formatWholeDollars(peak));
}

// The coalescer takes its clock from sources_, not from the parameter, which has been moved from
// by then; sources_ must therefore be declared before coalescer_. The store is used on every
// refresh and has to outlive the button.
CapitalMiniChart::CapitalMiniChart(std::function<void()> onOpen,
                                   session::CapitalTimelineStore& store, Sources sources,
                                   QWidget* parent)
    : QAbstractButton(parent),
      onOpen_(std::move(onOpen)),
      store_(store),
      sources_(std::move(sources)),
      coalescer_([this] { refresh(); }, sources_.clock) {
    setToolTip(QString::fromUtf8(kTooltip));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kHorizontalPadding, kVerticalPadding, kHorizontalPadding,
                            kVerticalPadding);
    row->setSpacing(kSpacing);

    auto* stack = new QVBoxLayout;
    stack->setSpacing(1);
    stack->setContentsMargins(0, 0, 0, 0);
    titleLabel_ = new StyledLabel(QStringLiteral("Capital used"), FontRole::caption2,
                                  TextStyle::secondary, this);
    peakLabel_ =
        new StyledLabel(Theme::missingFigure(), FontRole::caption, TextStyle::primary, this);
    // Digits of equal width keep the figure from shifting as its digits change.
    peakLabel_->setFont(
        widgets::monospacedDigitFont(widgets::roleFont(FontRole::caption, QFont::Bold)));
    peakLabel_->setTextColor(Theme::cyan());
    captionLabel_ =
        new StyledLabel(QStringLiteral("peak"), FontRole::caption2, TextStyle::secondary, this);
    for (QLabel* label : {static_cast<QLabel*>(titleLabel_), static_cast<QLabel*>(peakLabel_),
                          static_cast<QLabel*>(captionLabel_)}) {
        // Fixed sizes hold the three labels at their own width, leaving the rest of the row to the
        // chart or the placeholder.
        label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        stack->addWidget(label, 0, Qt::AlignLeft);
    }
    row->addLayout(stack);

    fillsInLabel_ = new StyledLabel(QString::fromUtf8(kFillsInText), FontRole::caption2,
                                    TextStyle::secondary, this);
    fillsInLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    fillsInLabel_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(fillsInLabel_, 1);

    sparkline_ = new Sparkline(this);
    // A deployed amount holds until the next event changes it, hence steps and not sloping lines.
    sparkline_->setLine(Theme::cyan(), 1, Interpolation::stepHold);
    sparkline_->setArea(Theme::withOpacity(Theme::cyan(), kAreaOpacity));
    // The same stretch as the placeholder: refresh() hides one of the two, and the other takes the
    // whole space.
    row->addWidget(sparkline_, 1);

    // Clicks land on the button, never on its face's parts.
    for (QWidget* child : findChildren<QWidget*>()) {
        // This runs once, over the children that exist now; a part added later needs the attribute
        // set on its own.
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    connect(this, &QAbstractButton::clicked, this, [this] {
        // The callback may be empty, and a click then does nothing.
        if (onOpen_) onOpen_();
    });
    const auto request = [this] { coalescer_.request(); };
    connect(&store_, &session::CapitalTimelineStore::backtestMergedEventsChanged, this, request);
    connect(&store_, &session::CapitalTimelineStore::backtestPortfolioPeakChanged, this, request);
    connect(&store_, &session::CapitalTimelineStore::backtestBatchInProgressChanged, this, request);
    settings::TradingSettingsStore& s = settings();
    // The limit settings are watched as well, because they change the rule and the scale without
    // any new event.
    connect(&s, &settings::TradingSettingsStore::capitalLimitEnabledChanged, this, request);
    connect(&s, &settings::TradingSettingsStore::capitalLimitUSDChanged, this, request);
    refresh();
}

// The constructor connects to this store and refresh() reads from it, so both must go through here
// to follow the same one.
settings::TradingSettingsStore& CapitalMiniChart::settings() const {
    return sources_.settings != nullptr ? *sources_.settings
                                        : settings::TradingSettingsStore::shared();
}

// Asks for the hidden flag and not for visibility, which would be false as long as the window
// itself is not shown.
bool CapitalMiniChart::showsChart() const {
    return !sparkline_->isHidden();
}

QString CapitalMiniChart::peakText() const {
    return peakLabel_->text();
}

QString CapitalMiniChart::peakCaption() const {
    return captionLabel_->text();
}

QString CapitalMiniChart::placeholderText() const {
    return fillsInLabel_->isHidden() ? QString() : fillsInLabel_->text();
}

void CapitalMiniChart::refresh() {
    const session::DeploymentEventList& merged = store_.backtestMergedEvents();
    // The flag makes the first call go through even when the list equals the initial value of
    // thinnedFrom_, as two null lists would.
    if (!hasThinned_ || merged != thinnedFrom_) {
        thinnedFrom_ = merged;
        hasThinned_ = true;
        points_ = merged ? peakKeepingDownsample(*merged, kMaxPoints)
                         : std::vector<session::DeploymentEvent>{};
        ++downsampleCount_;
    }

    // The peak is the store's own figure, not the highest thinned point, so it can appear before
    // there are enough points for a chart.
    peakLabel_->setText(miniChartPeakText(store_.backtestPortfolioPeak()));
    captionLabel_->setText(store_.backtestBatchInProgress() ? QStringLiteral("peak so far")
                                                            : QStringLiteral("peak"));

    // A single point makes no line.
    const bool chart = points_.size() >= 2;
    fillsInLabel_->setHidden(chart);
    // "Fills in" only while a run still fills it in.
    const QString placeholder =
        QString::fromUtf8(store_.backtestBatchInProgress()     ? kFillsInText
                          : store_.backtestPortfolioPeak() > 0 ? ""
                                                               : kNothingDeployedText);
    // A running batch decides the text first; the "nothing deployed" text needs both no run and a
    // peak that is not above 0. It is kept current even while the label is hidden.
    if (fillsInLabel_->text() != placeholder) fillsInLabel_->setText(placeholder);
    sparkline_->setHidden(!chart);
    // Cleared before the early return, so no cap from an earlier refresh is kept while the chart
    // is hidden.
    cap_.reset();
    if (!chart) return;

    // Read anew on each refresh; a figure supplied through the sources goes before the
    // application-wide one.
    if (settings().capitalLimitEnabled()) {
        cap_ = static_cast<double>(sources_.capitalLimitUSD ? sources_.capitalLimitUSD()
                                                            : settings::currentCapitalLimitUSD());
    }
    std::vector<QPointF> line;
    line.reserve(points_.size());
    for (const session::DeploymentEvent& point : points_) {
        line.emplace_back(point.timestamp, point.deployed);
    }
    sparkline_->setPoints(std::move(line));
    // Scaled from the same thinned points that are drawn, so the line fits the range.
    sparkline_->setValueDomain(miniChartScale(points_, cap_).valueDomain);
    if (cap_) {
        sparkline_->setRule(SparklineRule{*cap_, Theme::red(), kRuleOpacity, 1, {3, 2}});
    } else {
        // Removes the rule an earlier refresh may have set while the limit was on.
        sparkline_->setRule(std::nullopt);
    }
}

QSize CapitalMiniChart::sizeHint() const {
    // A layout leaves hidden widgets out, so this size can change when chart and placeholder swap.
    return layout()->sizeHint();
}

QSize CapitalMiniChart::minimumSizeHint() const {
    return layout()->minimumSize();
}

// QAbstractButton leaves painting to its subclasses. Only the tinted face is drawn here; the
// labels and the chart are child widgets and paint themselves on top.
void CapitalMiniChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath face;
    face.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(face, Theme::withOpacity(Theme::cyan(), kFaceOpacity));
}

}  // namespace quillex::charts
