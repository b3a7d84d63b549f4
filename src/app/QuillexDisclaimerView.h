#pragma once
// The risk disclosure: at first run the gate that fills the window (two acknowledgements,
// Decline & Quit and Accept & Continue), in review mode the same text with only Done.
// Return triggers the default button and Escape declines at the gate; neither does anything
// while its button is disabled.
#include <QWidget>
#include <functional>

class QCheckBox;
class QPushButton;
class QScrollArea;

namespace quillex::app {

class QuillexDisclaimerStore;

class QuillexDisclaimerView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMinimumWidth = 680;
    static constexpr int kMinimumHeight = 560;
    static constexpr int kColumnMaxWidth = 640;
    // The review sheet's fixed size.
    static constexpr int kReviewWidth = 720;
    static constexpr int kReviewHeight = 640;

    // onDone: what Done does in review mode (close the sheet); unused at first run.
    QuillexDisclaimerView(QuillexDisclaimerStore& store, bool reviewOnly,
                          std::function<void()> onDone = {}, QWidget* parent = nullptr);

    // What Decline & Quit calls; QCoreApplication::quit unless replaced.
    void setQuitAction(std::function<void()> quit);

    bool reviewOnly() const { return reviewOnly_; }
    bool understandsResearch() const;
    bool understandsHypothetical() const;

private:
    QWidget* makeHeading();
    QScrollArea* makeSections();
    QWidget* makeAcknowledgements();
    QWidget* makeButtonBar();
    void refreshAcceptButton();
    void pressDefault();
    void pressCancel();

    QuillexDisclaimerStore& store_;
    const bool reviewOnly_;
    std::function<void()> onDone_;
    std::function<void()> quit_;
    QCheckBox* researchBox_ = nullptr;
    QCheckBox* hypotheticalBox_ = nullptr;
    QPushButton* acceptButton_ = nullptr;
    QPushButton* declineButton_ = nullptr;
    QPushButton* doneButton_ = nullptr;
};

}  // namespace quillex::app
