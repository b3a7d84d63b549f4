/*
 * Shows the selectable patterns as switchable cards and passes user changes out through two
 * callbacks: a card's switch leads to onSetEnabled_, a preset button to onReplaceEnabled_. A
 * clicked switch flips at once, but the card's colours and dimming, the preset buttons and the
 * active line follow only when the owner calls setState with the resulting set. The constructor
 * builds the widgets once and ends with that same call.
 */
#include "editors/PatternGuideView.h"

#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "editors/PatternCandleStrip.h"
#include "editors/PatternGuideTexts.h"
#include "editors/PatternSampleCandles.h"
#include "editors/PatternVisual.h"
#include "widgets/AdaptiveGridLayout.h"
#include "widgets/Buttons.h"
#include "widgets/FontRoles.h"
#include "widgets/StyledLabel.h"
#include "widgets/SwitchToggle.h"
#include "widgets/Theme.h"

namespace quillex::editors {

using signals::Pattern;
using widgets::FontRole;
using widgets::StyledLabel;
using widgets::TextStyle;
using widgets::Theme;

namespace {

constexpr qreal kDimmedOpacity = 0.38;

QFont weighted(QFont font, QFont::Weight weight) {
    font.setWeight(weight);
    return font;
}

StyledLabel* label(const QString& text, FontRole role, TextStyle style = TextStyle::primary) {
    auto* l = new StyledLabel(text, role, style);
    l->setTextFormat(Qt::PlainText);
    return l;
}

StyledLabel* wrapped(const std::string& text, FontRole role) {
    auto* l = label(QString::fromStdString(text), role, TextStyle::secondary);
    l->setWordWrap(true);
    return l;
}

StyledLabel* tinted(const QString& text, const QColor& color) {
    auto* l = label(text, FontRole::caption2);
    l->setFont(weighted(l->font(), QFont::DemiBold));
    l->setReadableTint(color);
    return l;
}

// The stack of a section header: a headline and its caption.
QWidget* sectionHeader(const QString& title, const QString& caption) {
    auto* host = new QWidget;
    auto* column = new QVBoxLayout(host);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(2);
    column->addWidget(label(title, FontRole::headline));
    column->addWidget(label(caption, FontRole::caption, TextStyle::secondary));
    return host;
}

}  // namespace

// One pattern: a switch with its title row, then the samples, dimmed while the pattern is off.
class PatternCard final : public QWidget {
public:
    static constexpr int kPadding = 12;
    static constexpr int kSpacing = 6;
    static constexpr qreal kCornerRadius = 12;
    static constexpr qreal kBorderWidth = 1.5;

    // Builds both samples up front, so setState later just shows, hides or dims what is there. The
    // class has no Q_OBJECT and reports through onToggle instead of a signal of its own.
    PatternCard(const PatternVisual& visual, std::function<void(bool)> onToggle)
        : pattern_(visual.pattern) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
        column->setSpacing(kSpacing);

        auto* header = new QHBoxLayout;
        header->setSpacing(6);
        auto* title = label(QString::fromStdString(patternCardTitle(pattern_)), FontRole::caption);
        // The fixed-pitch system font comes with a size of its own, so the caption's pixel size is
        // copied over. Qt returns -1 for a font sized in points, so the caption role has to be
        // sized in pixels.
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(title->font().pixelSize());
        title->setFont(weighted(mono, QFont::DemiBold));
        header->addWidget(title);
        header->addWidget(label(QString::fromStdString(candleCountText(pattern_)),
                                FontRole::caption2, TextStyle::secondary));
        if (signals::isTraditionalPattern(pattern_))
            header->addWidget(tinted(tr("traditional"), Theme::teal()));
        header->addStretch(1);
        // The title stands beside the switch, so the switch has no text; the accessible name gives
        // screen readers the title instead.
        switch_ = new widgets::SwitchToggle(QString());
        switch_->setAccessibleName(title->text());
        header->addWidget(switch_);
        column->addLayout(header);

        samples_ = new QWidget;
        auto* sampleColumn = new QVBoxLayout(samples_);
        sampleColumn->setContentsMargins(0, 0, 0, 0);
        sampleColumn->setSpacing(kSpacing);
        sampleColumn->addWidget(tinted(tr("Long"), Theme::green()));
        sampleColumn->addWidget(new PatternCandleStrip(patternSampleCandles(pattern_, false)));
        sampleColumn->addWidget(wrapped(visual.longCaption(), FontRole::caption2));
        // The short heading, strip and caption share one widget so that setState can hide them
        // together.
        shortSide_ = new QWidget;
        auto* shortColumn = new QVBoxLayout(shortSide_);
        shortColumn->setContentsMargins(0, 2, 0, 0);
        shortColumn->setSpacing(kSpacing);
        shortColumn->addWidget(tinted(tr("Short"), Theme::red()));
        shortColumn->addWidget(new PatternCandleStrip(patternSampleCandles(pattern_, true)));
        shortColumn->addWidget(wrapped(visual.shortCaption(), FontRole::caption2));
        sampleColumn->addWidget(shortSide_);
        // The effect sits on samples_ alone, so dimming covers both sides while the title row and
        // the switch stay at full strength. setGraphicsEffect makes samples_ the owner; dim_ is
        // kept to change the opacity.
        dim_ = new QGraphicsOpacityEffect(samples_);
        dim_->setOpacity(1.0);
        samples_->setGraphicsEffect(dim_);
        column->addWidget(samples_);

        // clicked fires on a user's action but not on setChecked, so a state pushed in by setState
        // can't come back as a change. By then the switch has flipped, and the bool is its new
        // position.
        QObject::connect(switch_, &QAbstractButton::clicked, this,
                         [onToggle = std::move(onToggle)](bool on) { onToggle(on); });
    }

    Pattern pattern() const { return pattern_; }
    widgets::SwitchToggle* patternSwitch() const { return switch_; }
    bool shortSideShown() const { return !shortSide_->isHidden(); }
    qreal sampleOpacity() const { return dim_->opacity(); }

    void setState(bool showShorts, bool isEnabled, bool locked) {
        // Compares with the switch itself, not with isEnabled_: after a refused switch-off the
        // switch is off while isEnabled_ is still true, and this turns it back on. The blocker
        // keeps toggled from going out for a change the user didn't make.
        if (switch_->isChecked() != isEnabled) {
            const QSignalBlocker quiet(switch_);
            switch_->setChecked(isEnabled);
        }
        switch_->setEnabled(!locked);
        // Equal values mean the side is in the wrong state: hidden while shorts are wanted, or
        // shown while they aren't. isHidden reads the widget's own flag, so it also works before
        // the sheet is on screen, where isVisible would be false.
        if (shortSide_->isHidden() == showShorts) shortSide_->setVisible(showShorts);
        const qreal opacity = isEnabled ? 1.0 : kDimmedOpacity;
        if (dim_->opacity() != opacity) dim_->setOpacity(opacity);
        // paintEvent picks the fill and border from isEnabled_, so a change needs a repaint.
        if (isEnabled_ != isEnabled) {
            isEnabled_ = isEnabled;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPalette& pal = palette();
        const QColor fill =
            isEnabled_ ? Theme::withOpacity(Theme::blue(), 0.1) : Theme::fill(pal, 0.04);
        const QColor border =
            isEnabled_ ? Theme::withOpacity(Theme::blue(), 0.45) : Theme::fill(pal, 0.12);
        // A pen is centred on its path, so half of the 1.5 border, 0.75, would fall outside the
        // widget and be clipped; the inset brings it inside.
        const qreal inset = kBorderWidth / 2;
        const QRectF frame = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        p.setPen(QPen(border, kBorderWidth));
        p.setBrush(fill);
        p.drawRoundedRect(frame, kCornerRadius, kCornerRadius);
    }

private:
    Pattern pattern_;
    widgets::SwitchToggle* switch_ = nullptr;
    QWidget* samples_ = nullptr;
    QWidget* shortSide_ = nullptr;
    QGraphicsOpacityEffect* dim_ = nullptr;
    bool isEnabled_ = false;
};

PatternGuideView::PatternGuideView(bool showShorts, const std::set<std::int64_t>& enabledPatterns,
                                   bool locked, SetEnabled onSetEnabled,
                                   ReplaceEnabled onReplaceEnabled, QWidget* parent)
    : QWidget(parent),
      onSetEnabled_(std::move(onSetEnabled)),
      onReplaceEnabled_(std::move(onReplaceEnabled)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(14);

    auto* intro = wrapped(
        "Checked patterns run on every live and backtest card. Uncheck to skip. At least "
        "one must stay on. Traditional patterns are classic textbook setups (off by "
        "default). Pro patterns are the multi-candle dump\u2192reversal sequences "
        "(.five\u2013.twentyOne).",
        FontRole::caption);
    column->addWidget(intro);

    auto* presetRow = new QHBoxLayout;
    presetRow->setSpacing(12);
    for (const PatternPresetButton& preset : patternPresetButtons()) {
        // Qt reads a single & in a button's text as a shortcut marker, so it is doubled to be
        // drawn.
        auto* button = new widgets::TintedButton(
            QString::fromStdString(preset.label).replace('&', QStringLiteral("&&")),
            Theme::color(preset.tint));
        // Push buttons in a dialog are auto-default, and Enter could then replace the whole
        // pattern set.
        button->setAutoDefault(false);
        const std::set<std::int64_t>* set = preset.set;
        connect(button, &QPushButton::clicked, this, [this, set] { onReplaceEnabled_(*set); });
        presetRow->addWidget(button);
        presets_.push_back(button);
    }
    presetRow->addStretch(1);
    active_ = label(QString(), FontRole::subheadline);
    active_->setFont(weighted(active_->font(), QFont::DemiBold));
    active_->setTextColor(Theme::blue());
    presetRow->addWidget(active_);
    column->addLayout(presetRow);

    // Adds a header and a grid of cards to the column. The two calls below fill cards_ with the
    // traditional cards first, then the pro ones; the widget tree owns the cards and cards_ just
    // points at them.
    auto grid = [this, column](const QString& title, const QString& caption,
                               const std::vector<PatternVisual>& visuals) {
        column->addWidget(sectionHeader(title, caption));
        auto* host = new QWidget;
        auto* layout =
            new widgets::AdaptiveGridLayout(kMinimumColumnWidth, kGridSpacing, kGridSpacing, host);
        layout->setContentsMargins(0, 0, 0, 0);
        for (const PatternVisual& v : visuals) {
            const Pattern pattern = v.pattern;
            auto* card = new PatternCard(v, [this, pattern](bool on) {
                if (onSetEnabled_) onSetEnabled_(pattern, on);
            });
            layout->addWidget(card);
            cards_.push_back(card);
        }
        column->addWidget(host);
        return layout;
    };
    traditionalGrid_ =
        grid(tr("Traditional patterns"), tr("Historically named bullish / bearish candle setups"),
             PatternVisual::traditional());
    proGrid_ = grid(tr("Pro patterns"), tr("Multi-candle dump \u2192 reversal sequences"),
                    PatternVisual::pro());
    column->addStretch(1);
    // Has to come last: setState walks cards_ and presets_ and dereferences active_.
    setState(showShorts, enabledPatterns, locked);
}

PatternGuideView::~PatternGuideView() = default;

// Neither callback runs from here, so the owner can call it in answer to one without starting a
// loop.
void PatternGuideView::setState(bool showShorts, const std::set<std::int64_t>& enabledPatterns,
                                bool locked) {
    for (PatternCard* card : cards_)
        card->setState(showShorts, enabledPatterns.count(signals::rawValue(card->pattern())) > 0,
                       locked);
    const auto& buttons = patternPresetButtons();
    // presets_ was filled in the order of patternPresetButtons, so index i means the same preset
    // in both. A button is off while exactly its set is active; one pattern more or fewer turns it
    // on again, unless locked.
    for (std::size_t i = 0; i < presets_.size(); ++i)
        presets_[i]->setEnabled(!locked && enabledPatterns != *buttons[i].set);
    const QString line = QString::fromStdString(activePatternsLine(enabledPatterns));
    if (active_->text() != line) active_->setText(line);
}

// Gives nullptr for a pattern without a card, which the lookups below pass on as nullptr, false or
// an opacity of 0.
PatternCard* PatternGuideView::findCard(Pattern pattern) const {
    for (PatternCard* card : cards_)
        if (card->pattern() == pattern) return card;
    return nullptr;
}

QWidget* PatternGuideView::card(Pattern pattern) const {
    return findCard(pattern);
}

QAbstractButton* PatternGuideView::patternSwitch(Pattern pattern) const {
    PatternCard* c = findCard(pattern);
    return c ? c->patternSwitch() : nullptr;
}

bool PatternGuideView::shortSideShown(Pattern pattern) const {
    PatternCard* c = findCard(pattern);
    return c && c->shortSideShown();
}

qreal PatternGuideView::sampleOpacity(Pattern pattern) const {
    PatternCard* c = findCard(pattern);
    return c ? c->sampleOpacity() : 0;
}

QString PatternGuideView::activeLine() const {
    return active_->text();
}

}  // namespace quillex::editors
