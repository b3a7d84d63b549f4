#include "activity/ActivityTabFactories.h"

#include <QVBoxLayout>

#include "activity/ActivityTabBody.h"
#include "widgets/FontRoles.h"
#include "widgets/StyledLabel.h"

namespace quillex::activity {

namespace {

// Stands in for a tab body that is not built yet: its title alone.
class PlaceholderTabBody final : public ActivityTabBody {
public:
    PlaceholderTabBody(const QString& title, QWidget* parent) : ActivityTabBody(parent) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new widgets::StyledLabel(title, widgets::FontRole::headline,
                                                   widgets::TextStyle::secondary, this));
    }
    void setPaneState(const ActivityPaneState&) override {}
};

}  // namespace

ActivityTabBody* makeSummaryTabBody(QWidget* parent) {
    return new PlaceholderTabBody(QStringLiteral("Summary"), parent);
}

ActivityTabBody* makeSymbolsTabBody(QWidget* parent) {
    return new PlaceholderTabBody(QStringLiteral("Symbols"), parent);
}

ActivityTabBody* makeTimelineTabBody(QWidget* parent) {
    return new PlaceholderTabBody(QStringLiteral("Timeline"), parent);
}

ActivityTabBody* makeTradeLogTabBody(QWidget* parent) {
    return new PlaceholderTabBody(QStringLiteral("Log"), parent);
}

}  // namespace quillex::activity
