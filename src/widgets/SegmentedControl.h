#pragma once
// A row of exclusive segments, each with an integer id, with an optional title before them.
// Either one segment is selected or none is. Only a click emits `activated`; setSelectedId
// never does, so an owner can re-sync the control from its model after every user action
// without feedback loops (a refused choice springs back).
#include <QString>
#include <QWidget>
#include <vector>

class QLabel;
class QPushButton;

namespace quillex::widgets {

class SegmentedControl : public QWidget {
    Q_OBJECT

public:
    static constexpr int kNoSegment = -1;

    explicit SegmentedControl(QWidget* parent = nullptr);

    // An empty title hides it.
    void setTitle(const QString& title);
    QString title() const;
    void addSegment(int id, const QString& text);
    // The room beside each segment's text, both sides together (24 by default); a long bar
    // (ten tabs in a narrow pane) takes less. Segments added later get it too.
    void setSegmentPadding(int padding);
    int segmentPadding() const { return segmentPadding_; }
    int segmentCount() const { return static_cast<int>(segments_.size()); }
    QString segmentText(int id) const;
    // The segment's button (tests, help texts); nullptr for an unknown id.
    QPushButton* segmentButton(int id) const;

    // kNoSegment (or an unknown id) selects none. Emits nothing.
    void setSelectedId(int id);
    int selectedId() const { return selectedId_; }

Q_SIGNALS:
    // The user clicked a segment (also the selected one).
    void activated(int id);

protected:
    void changeEvent(QEvent* event) override;

private:
    struct Segment {
        int id;
        QPushButton* button;
    };
    QLabel* title_;
    QWidget* track_;
    std::vector<Segment> segments_;
    int selectedId_ = kNoSegment;
    int segmentPadding_ = 24;
};

}  // namespace quillex::widgets
