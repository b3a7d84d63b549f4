#pragma once
// Texts a user cannot read whole: walks a shown widget tree and lists every visible label,
// button, group-box title and menu picker whose text needs more room than it has (cut, elided
// or wrapped past its height), and every such widget that reaches past the part of its parent
// it sits in. Chart texts are measured by ChartTextFit.h. windowOffScreen lists a window whose
// frame or buttons lie past its screen's available area. Header-only, so a test folder pulls
// in only what it links.
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QWidget>
#include <string>
#include <vector>

#include "widgets/ElidedLabel.h"

namespace quillex::testing {

struct TextFitProblem {
    std::string where;  // class and object names from the root down
    std::string text;
    std::string problem;
};

inline std::string describeFitProblems(const std::vector<TextFitProblem>& problems) {
    std::string out;
    for (const auto& p : problems) out += p.where + " \"" + p.text + "\": " + p.problem + "\n";
    return out;
}

inline std::string widgetPath(const QWidget* w, const QWidget* root) {
    std::string path;
    for (; w; w = w->parentWidget()) {
        std::string part = w->metaObject()->className();
        if (!w->objectName().isEmpty()) part += "#" + w->objectName().toStdString();
        path = path.empty() ? part : part + " > " + path;
        if (w == root) break;
    }
    return path;
}

// The text as drawn: without mnemonic markers ("&&" is one "&").
inline QString shownText(QString text) {
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

inline int widestLine(const QFontMetrics& fm, const QString& text) {
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, fm.horizontalAdvance(line));
    return widest;
}

inline int widestWord(const QFontMetrics& fm, const QString& text) {
    int widest = 0;
    for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+"))))
        widest = std::max(widest, fm.horizontalAdvance(word));
    return widest;
}

// Whether the parent shows the widget through a scroll area's viewport, where being larger
// than the visible part is what scrolling is for.
inline bool scrolledContent(const QWidget* w) {
    const QWidget* parent = w->parentWidget();
    if (!parent || !parent->parentWidget()) return false;
    const auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
    return area && area->viewport() == parent;
}

inline std::vector<TextFitProblem> clippedTexts(const QWidget& root) {
    std::vector<TextFitProblem> problems;
    constexpr int kSlack = 1;  // rounding of fractional advances
    auto report = [&](const QWidget* w, const QString& text, std::string problem) {
        problems.push_back({widgetPath(w, &root), text.toStdString(), std::move(problem)});
    };
    auto outsideParent = [&](const QWidget* w, const QString& text) {
        for (const QWidget* c = w; c && c != &root; c = c->parentWidget()) {
            const QWidget* parent = c->parentWidget();
            if (!parent || c->isWindow() || scrolledContent(c)) continue;
            if (!parent->rect().contains(c->geometry())) {
                report(w, text,
                       "reaches past " + widgetPath(parent, &root) + " (" +
                           std::to_string(c->geometry().right()) + "," +
                           std::to_string(c->geometry().bottom()) + " in " +
                           std::to_string(parent->width()) + "x" +
                           std::to_string(parent->height()) + ")");
                return;
            }
        }
    };
    // A scroll area whose content overflows shows a scroll bar for it.
    for (const auto* area : root.findChildren<const QScrollArea*>()) {
        if (!area->isVisible() || !area->widget()) continue;
        const QWidget* content = area->widget();
        if (content->width() > area->viewport()->width() + kSlack &&
            !area->horizontalScrollBar()->isVisible())
            report(area, QString(), "content wider than its view without a scroll bar");
        if (content->height() > area->viewport()->height() + kSlack &&
            !area->verticalScrollBar()->isVisible())
            report(area, QString(), "content taller than its view without a scroll bar");
    }
    QList<const QWidget*> widgets{&root};
    for (const QWidget* w : root.findChildren<const QWidget*>()) widgets.push_back(w);
    for (const QWidget* w : widgets) {
        if (!w->isVisible() || w->width() <= 0) continue;
        const QFontMetrics fm(w->font());
        if (const auto* elided = qobject_cast<const widgets::ElidedLabel*>(w)) {
            const QString text = elided->text();
            if (fm.horizontalAdvance(text) > elided->contentsRect().width() + kSlack)
                report(w, text, "elided at " + std::to_string(elided->contentsRect().width()));
            else
                outsideParent(w, text);
        } else if (const auto* label = qobject_cast<const QLabel*>(w)) {
            const QString text = label->text();
            if (text.isEmpty() || label->textFormat() == Qt::RichText ||
                (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text)))
                continue;
            const QRect box = label->contentsRect();
            if (label->wordWrap()) {
                if (widestWord(fm, text) > box.width() + kSlack)
                    report(w, text, "a word is wider than " + std::to_string(box.width()));
                else if (label->heightForWidth(label->width()) > label->height() + kSlack)
                    report(w, text,
                           "wraps to " + std::to_string(label->heightForWidth(label->width())) +
                               " high in " + std::to_string(label->height()));
                else
                    outsideParent(w, text);
            } else {
                const int lines = static_cast<int>(text.count(QLatin1Char('\n'))) + 1;
                if (widestLine(fm, text) > box.width() + kSlack)
                    report(w, text,
                           "needs " + std::to_string(widestLine(fm, text)) + " wide, has " +
                               std::to_string(box.width()));
                else if (fm.height() * lines > box.height() + kSlack)
                    report(w, text, "cut at the bottom");
                else
                    outsideParent(w, text);
            }
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
            const QString text = shownText(button->text());
            if (text.isEmpty()) continue;
            // Buttons draw their text inside a frame of a few pixels.
            int room = button->width() - 4;
            if (!button->icon().isNull()) room -= button->iconSize().width() + 4;
            if (fm.horizontalAdvance(text) > room + kSlack)
                report(w, text,
                       "needs " + std::to_string(fm.horizontalAdvance(text)) + " wide, has " +
                           std::to_string(room));
            else
                outsideParent(w, text);
        } else if (const auto* box = qobject_cast<const QGroupBox*>(w)) {
            const QString title = shownText(box->title());
            if (!title.isEmpty() && fm.horizontalAdvance(title) > box->width() - 16)
                report(w, title, "title wider than the box");
        } else if (const auto* combo = qobject_cast<const QComboBox*>(w)) {
            const QString text = combo->currentText();
            if (!text.isEmpty() && fm.horizontalAdvance(text) > combo->width() - 28)
                report(w, text, "current choice cut");
        }
    }
    return problems;
}

// A window a user cannot use whole on its screen: its frame (title bar included) past the
// screen's available area, or a shown button out of sight: past the window or past a part it
// sits in. A button inside a scroll area's content counts as in sight: it scrolls into view.
inline std::vector<TextFitProblem> windowOffScreen(const QWidget& window) {
    std::vector<TextFitProblem> problems;
    const QScreen* screen = window.screen();
    if (!screen) return {{widgetPath(&window, &window), std::string(), "on no screen"}};
    const QRect area = screen->availableGeometry();
    auto rectText = [](const QRect& r) {
        return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " +
               std::to_string(r.width()) + "x" + std::to_string(r.height());
    };
    if (!area.contains(window.frameGeometry()))
        problems.push_back(
            {widgetPath(&window, &window), std::string(),
             "frame " + rectText(window.frameGeometry()) + " past the screen's " + rectText(area)});
    for (const auto* button : window.findChildren<const QAbstractButton*>()) {
        if (!button->isVisible() || button->window() != &window) continue;
        for (const QWidget* c = button; c != &window; c = c->parentWidget()) {
            if (scrolledContent(c)) break;
            const QWidget* parent = c->parentWidget();
            const QRect inParent(button->mapTo(parent, QPoint(0, 0)), button->size());
            if (!parent->rect().contains(inParent)) {
                problems.push_back(
                    {widgetPath(button, &window), shownText(button->text()).toStdString(),
                     "at " + rectText(inParent) + " past " + widgetPath(parent, &window) + " (" +
                         std::to_string(parent->width()) + "x" + std::to_string(parent->height()) +
                         ")"});
                break;
            }
        }
    }
    return problems;
}

}  // namespace quillex::testing
