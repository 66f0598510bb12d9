#include "platform/notice_box.h"

#include <QMessageBox>
#include <algorithm>

namespace kestrovane {

namespace {
const char* kApplicationTitle = "Kestrovane";
}

NoticeBox::~NoticeBox() { delete box_.data(); }

void NoticeBox::Show(const std::string& text) {
    if (!IsShown()) Forget();
    // A text listed already moves to the end instead of showing twice.
    const auto same = std::find(listed_.begin(), listed_.end(), text);
    if (same != listed_.end()) listed_.erase(same);
    listed_.push_back(text);
    while (static_cast<int>(listed_.size()) > kListed) {
        listed_.pop_front();
        ++unlisted_;
    }
    if (box_ == nullptr) {
        box_ = new QMessageBox(QMessageBox::Warning, kApplicationTitle, QString(), QMessageBox::Ok, parent_);
        // No nested event loop and no blocked window: the program goes on,
        // and the keys go on reaching the window they were typed in.
        box_->setWindowModality(Qt::NonModal);
        box_->setAttribute(Qt::WA_ShowWithoutActivating);
        box_->setAttribute(Qt::WA_DeleteOnClose);
        // Once closed, the box is deleted from the event loop: a notice given
        // before then opens a fresh box instead of showing in the one about
        // to go.
        QMessageBox* box = box_;
        QObject::connect(box, &QMessageBox::finished, box, [this, box] {
            if (box_ != box) return;
            box_ = nullptr;
            Forget();
        });
    }
    box_->setText(QString::fromStdString(Compose()));
    box_->show();
}

bool NoticeBox::IsShown() const { return box_ != nullptr && box_->isVisible(); }

std::string NoticeBox::Text() const { return IsShown() ? box_->text().toStdString() : std::string(); }

void NoticeBox::Dismiss() {
    if (box_ != nullptr) box_->done(QMessageBox::Ok);
}

std::string NoticeBox::Compose() const {
    std::string text;
    if (unlisted_ > 0) {
        text = std::to_string(unlisted_) + (unlisted_ == 1 ? " earlier notice" : " earlier notices") + " not listed.\n";
    }
    for (const std::string& line : listed_) text += line + "\n";
    if (!text.empty()) text.pop_back();
    return text;
}

void NoticeBox::Forget() {
    listed_.clear();
    unlisted_ = 0;
}

}  // namespace kestrovane
