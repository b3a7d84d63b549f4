#include "app/DashboardFactory.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace quillex::app {

QWidget* makeDashboard(QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName("dashboard");
    auto* layout = new QVBoxLayout(page);
    auto* title = new QLabel(QStringLiteral("Quillex"), page);
    title->setAlignment(Qt::AlignCenter);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 2);
    font.setBold(true);
    title->setFont(font);
    layout->addStretch(1);
    layout->addWidget(title);
    layout->addStretch(1);
    return page;
}

}  // namespace quillex::app
