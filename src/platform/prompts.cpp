/*
 * Puts questions, notices and the file dialog on screen as modal Qt dialogs, each built on the
 * stack and run to its end before the method returns. Texts come in as UTF-8, while a chosen file
 * goes out as file-system bytes through ToNativePath.
 */
#include "platform/prompts.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "platform/paths.h"

namespace kestrovane {

namespace {
const char* kApplicationTitle = "Kestrovane";
}

Prompts::Answer QtPrompts::AskOkCancel(const std::string& caption, const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::Ok | QMessageBox::Cancel, parent_);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    // Only an explicit OK counts as consent; every other way out of the box becomes Cancel.
    return box.exec() == QMessageBox::Ok ? Answer::Ok : Answer::Cancel;
}

Prompts::Answer QtPrompts::AskYesNo(const std::string& caption, const std::string& text) {
    QMessageBox box(QMessageBox::Question, QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::Yes | QMessageBox::No, parent_);
    // Enter and Esc both lead to No, so Yes takes a deliberate choice.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

void QtPrompts::ShowMessage(const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, kApplicationTitle, QString::fromStdString(text), QMessageBox::Ok, parent_);
    box.exec();
}

void QtPrompts::ShowError(const std::string& text) {
    QMessageBox box(QMessageBox::Critical, kApplicationTitle, QString::fromStdString(text), QMessageBox::Ok, parent_);
    box.exec();
}

std::optional<std::string> QtPrompts::ChooseFile(const std::string& initialName) {
    QFileDialog dialog(parent_);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.selectFile(QString::fromStdString(initialName));
    // AnyFile also accepts a typed name that does not exist, so a returned path is no proof of a
    // file.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return ToNativePath(dialog.selectedFiles().first());
}

}  // namespace kestrovane
