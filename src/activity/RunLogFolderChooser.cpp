#include "activity/RunLogFolderChooser.h"

#include <QFileDialog>

#include "platform/DesktopOpener.h"

namespace quillex::activity {

void copyLatestRunLogToFolder(QWidget* parent, platform::DesktopOpener& opener,
                              std::function<void(const runall::RunLogCopyOutcome&)> done) {
    const auto json = runall::latestRunLogJSONPath();
    const auto text = runall::latestRunLogTextPath();
    if (!json || !text) return;
    auto* dialog = new QFileDialog(parent);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, QObject::tr("Save Here"));
    dialog->setWindowTitle(QObject::tr("Choose a folder to copy the run log (.json + .txt)"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [json = *json, text = *text, &opener, done](const QString& folder) {
                         const auto outcome =
                             runall::copyRunLogFiles(json, text, folder.toStdString(), &opener);
                         if (done) done(outcome);
                     });
    dialog->open();
}

}  // namespace quillex::activity
