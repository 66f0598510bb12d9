#include "platform/widgets/prompts.h"

#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "platform/log.h"
#include "platform/paths.h"
#include "platform/widgets/screens.h"

namespace kestrovane {

namespace {
const char* kApplicationTitle = "Kestrovane";

// Qt centres a box on its parent window, even one that is not on screen: a
// box put before the window is shown (the first run's disclaimer) would
// stand where that window is yet to come, at the screen's top left. Such a
// box stands at the centre of the screen, its inside centred, as a
// compositor centres a new window of its own accord.
class MessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override {
        // Sizes the box, and centres it over a parent that is on screen.
        QMessageBox::showEvent(event);
        if (event->spontaneous() || (parentWidget() != nullptr && parentWidget()->isVisible())) return;
        setGeometry(QRect(ScreenCentre(*this) - QPoint(width() / 2, height() / 2), size()));
    }
};
}  // namespace

void Prompts::ShowNotice(const std::string& text) {
    // The notice on the screen may be gone by the time anyone looks: the log
    // and the history keep what it said.
    qCInfo(LogPlatform).noquote() << "notice:" << QString::fromStdString(text);
    notices_.Add(text, QDateTime::currentDateTime());
    PresentNotice(text);
}

Prompts::Answer QtPrompts::AskOkCancel(const std::string& caption, const std::string& text) {
    MessageBox box(QMessageBox::NoIcon, QString::fromStdString(caption), QString::fromStdString(text),
                   QMessageBox::Ok | QMessageBox::Cancel, parent_);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok ? Answer::Ok : Answer::Cancel;
}

Prompts::Answer QtPrompts::AskYesNo(const std::string& caption, const std::string& text) {
    MessageBox box(QMessageBox::Question, QString::fromStdString(caption), QString::fromStdString(text),
                   QMessageBox::Yes | QMessageBox::No, parent_);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

void QtPrompts::ShowMessage(const std::string& text) {
    MessageBox box(QMessageBox::NoIcon, kApplicationTitle, QString::fromStdString(text), QMessageBox::Ok, parent_);
    box.exec();
}

void QtPrompts::ShowError(const std::string& text) {
    MessageBox box(QMessageBox::Critical, kApplicationTitle, QString::fromStdString(text), QMessageBox::Ok, parent_);
    box.exec();
}

void QtPrompts::ShowText(const std::string& caption, const std::string& text) {
    QDialog dialog(parent_);
    dialog.setWindowTitle(QString::fromStdString(caption));
    auto* view = new QPlainTextEdit(QString::fromStdString(text), &dialog);
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(view);
    layout->addWidget(buttons);
    // Wide enough for a time and a file name on one line; the text scrolls.
    dialog.resize(720, 420);
    buttons->button(QDialogButtonBox::Ok)->setFocus();
    dialog.exec();
}

std::optional<std::string> QtPrompts::ChooseFile(const std::string& initialName) {
    QFileDialog dialog(parent_);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.selectFile(QString::fromStdString(initialName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return ToNativePath(dialog.selectedFiles().first());
}

}  // namespace kestrovane
