/*
 * Asks for a folder, copies a run log's two files there away from the main thread, and reports
 * back on it. Control passes through three nested callbacks: the chooser's answer, the copy on the
 * utility queue, and the outcome posted to the main thread. What each step needs is captured by
 * value, except the opener, which is held by reference and must outlive the whole chain.
 */
#include "activity/RunLogFolderChooser.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>

#include "platform/DesktopOpener.h"
#include "platform/MainThread.h"
#include "platform/SerialQueue.h"

namespace quillex::activity {

RunLogFolderChooser dialogRunLogFolderChooser() {
    return [](QWidget* parent, std::function<void(const std::filesystem::path&)> chosen) {
        auto* dialog = new QFileDialog(parent);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setLabelText(QFileDialog::Accept, QObject::tr("Save Here"));
        dialog->setWindowTitle(QObject::tr(kSaveLogsMessage));
        // The dialog is on the heap because open() returns at once; this attribute frees it after
        // either answer.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // The signal comes only when a folder is accepted, so a cancel ends the chain here without
        // a callback.
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                         [chosen = std::move(chosen)](const QString& folder) {
                             chosen(std::filesystem::path(folder.toStdString()));
                         });
        dialog->open();
    };
}

void copyLatestRunLogToFolder(QWidget* parent, platform::DesktopOpener& opener,
                              std::function<void(const runall::RunLogCopyOutcome&)> done,
                              RunLogFolderChooser chooser) {
    const auto json = runall::latestRunLogJSONPath();
    const auto text = runall::latestRunLogTextPath();
    // Both files are needed; with one missing, no dialog opens and done is not called.
    if (!json || !text) return;
    copyRunLogToFolder(*json, *text, parent, opener, std::move(done), std::move(chooser));
}

void copyRunLogToFolder(const std::filesystem::path& json, const std::filesystem::path& text,
                        QWidget* parent, platform::DesktopOpener& opener,
                        std::function<void(const runall::RunLogCopyOutcome&)> done,
                        RunLogFolderChooser chooser) {
    if (json.empty() || text.empty()) return;
    if (!chooser) chooser = dialogRunLogFolderChooser();
    // The window can be closed while the dialog is open or the copy runs; the guarded pointer then
    // turns null instead of dangling.
    QPointer<QWidget> owner(parent);
    chooser(parent, [json, text, &opener, done, owner,
                     hadParent = parent != nullptr](const std::filesystem::path& folder) {
        // Copying two large files must not stall the window.
        platform::GlobalQueue::utility().async([json, text, folder, &opener, done, owner,
                                                hadParent] {
            runall::RunLogCopyOutcome outcome = runall::copyRunLogFiles(json, text, folder);
            platform::postToMain([outcome = std::move(outcome), &opener, done, owner, hadParent] {
                // Revealing comes before done, so a caller with its own callback still gets the
                // file shown.
                if (outcome.succeeded) opener.revealFile(outcome.copiedJSON);
                // A given callback receives failures too and replaces the message box, even if the
                // parent is gone by then.
                if (done) {
                    done(outcome);
                    return;
                }
                // A failure is not shown once the parent has been destroyed; without a parent from
                // the start, the box opens on its own.
                if (outcome.succeeded || (hadParent && !owner)) return;
                auto* box = new QMessageBox(QMessageBox::Warning, QObject::tr("Save Logs…"),
                                            QObject::tr("The run log could not be copied: %1")
                                                .arg(QString::fromStdString(outcome.error)),
                                            QMessageBox::Ok, owner);
                // The error text is put into the message as it comes, so it must not be read as
                // rich text.
                box->setTextFormat(Qt::PlainText);
                box->setAttribute(Qt::WA_DeleteOnClose);
                box->open();
            });
        });
    });
}

}  // namespace quillex::activity
