#include "platform/widgets/notice_box.h"

#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>

namespace kestrovane {

namespace {

const char* kApplicationTitle = "Kestrovane";

// The strip at the foot of the window. It is a window of its own, of the kind
// a tooltip is: placed by the program (under Wayland too, relative to the
// window), above the window and its video, never managed, framed or given
// the keyboard by the desktop, and it lets clicks through. A child widget
// would have to stand in a native window of its own above the video's, and
// each time such a window comes up Qt repaints the whole of the window under
// it, the large picture of the form's canvas, on a pool of threads.
class NoticeStrip : public QLabel {
public:
    explicit NoticeStrip(QWidget* parent)
        : QLabel(parent,
                 Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput) {
        setObjectName("NoticeStrip");
        // Named apart from the boxes, which carry the program's name.
        setWindowTitle("Kestrovane notice");
        // Keys and clicks go to the window as if the strip were not there:
        // P, N, S, Esc and the right click for the menu keep working.
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_X11DoNotAcceptFocus);
        // In the window's font, not the smaller one of tooltips.
        setFont(parent->font());
        setAutoFillBackground(true);
        QPalette colours = palette();
        colours.setColor(QPalette::Window, QColor(32, 32, 32));
        colours.setColor(QPalette::WindowText, QColor(235, 235, 235));
        setPalette(colours);
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setLineWidth(1);
        setMargin(6);
        setWordWrap(true);
        // File names are shown as they are, never read as markup.
        setTextFormat(Qt::PlainText);
        // Too much to fit cuts off the oldest lines, never the newest.
        setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        parent->installEventFilter(this);
    }

    // It stands in the window with a notice.
    bool IsUp() const { return up_; }
    // Where it stands in the window's own terms.
    QRect Place() const { return place_; }

    void Up() {
        up_ = true;
        Follow();
    }

    void Down() {
        up_ = false;
        Follow();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget()) {
            switch (event->type()) {
                case QEvent::Move:
                case QEvent::Resize:
                case QEvent::Show:
                case QEvent::Hide:
                case QEvent::WindowStateChange: Follow(); break;
                default: break;
            }
        }
        return QLabel::eventFilter(watched, event);
    }

private:
    // At the window's foot, from its left edge, at most a third of its
    // height; shown while it is up and the window is on the screen.
    void Follow() {
        QWidget* window = parentWidget();
        if (!up_ || !window->isVisible() || window->isMinimized()) {
            hide();
            return;
        }
        const QRect area = window->rect();
        const int room = std::max(0, area.width() - 2 * NoticeBox::kMargin);
        const int width = std::min(room, std::max(area.width() * 3 / 5, 360));
        int height = heightForWidth(width);
        if (height < 0) height = sizeHint().height();
        height = std::min(height, std::max(0, area.height() / 3 - NoticeBox::kMargin));
        place_ = QRect(NoticeBox::kMargin, area.height() - NoticeBox::kMargin - height, width, height);
        setGeometry(QRect(window->mapToGlobal(place_.topLeft()), place_.size()));
        show();
        raise();
    }

    bool up_ = false;
    QRect place_;
};

}  // namespace

NoticeBox::NoticeBox(QWidget* parent) : parent_(parent) {}

NoticeBox::~NoticeBox() {
    delete box_.data();
    delete strip_.data();
}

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
    // Without a window to stand in, a notice can only be the box.
    if (playing_ && parent_ != nullptr) {
        CloseBox();
        ShowStrip();
    } else {
        // Nothing plays: someone is at the screen, or will be before
        // anything else shows there.
        HideStrip();
        ShowBox();
    }
}

void NoticeBox::SetPlaying(bool playing) {
    playing_ = playing;
    // A box that waits for OK over a clip would cover it for as long as
    // nobody comes: it goes by itself as the strip instead.
    if (playing_ && parent_ != nullptr && box_ != nullptr && box_->isVisible()) {
        CloseBox();
        ShowStrip();
    }
}

bool NoticeBox::IsShown() const { return Strip() != nullptr || Box() != nullptr; }

std::string NoticeBox::Text() const {
    if (Strip() != nullptr) return strip_->text().toStdString();
    if (Box() != nullptr) return box_->text().toStdString();
    return std::string();
}

void NoticeBox::Dismiss() {
    if (box_ != nullptr) box_->done(QMessageBox::Ok);
    if (Strip() != nullptr) {
        HideStrip();
        Forget();
    }
}

// Up, even while the window itself is not on the screen (minimised, or not
// yet shown).
QWidget* NoticeBox::Strip() const {
    return strip_ != nullptr && static_cast<const NoticeStrip*>(strip_.data())->IsUp() ? strip_.data() : nullptr;
}

QMessageBox* NoticeBox::Box() const { return box_ != nullptr && box_->isVisible() ? box_.data() : nullptr; }

QRect NoticeBox::StripPlace() const {
    return Strip() != nullptr ? static_cast<const NoticeStrip*>(strip_.data())->Place() : QRect();
}

std::chrono::milliseconds NoticeBox::StripTimeLeft() const {
    if (Strip() == nullptr || !stripTimer_->isActive()) return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(stripTimer_->remainingTime());
}

void NoticeBox::ShowBox() {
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

void NoticeBox::CloseBox() {
    if (box_ == nullptr) return;
    // Its texts go on in the strip: the box is let go first, so that its
    // closing forgets nothing.
    QMessageBox* box = box_;
    box_ = nullptr;
    box->done(QMessageBox::Ok);
}

void NoticeBox::MakeStrip() {
    auto* strip = new NoticeStrip(parent_);
    strip_ = strip;
    stripTimer_ = new QTimer(strip);
    stripTimer_->setSingleShot(true);
    // Its time as said: a coarse timer may end it a twentieth early, and
    // it runs only while the strip is up.
    stripTimer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(stripTimer_, &QTimer::timeout, strip, [this] {
        HideStrip();
        Forget();
    });
}

void NoticeBox::ShowStrip() {
    if (strip_ == nullptr) MakeStrip();
    strip_->setText(QString::fromStdString(Compose()));
    static_cast<NoticeStrip*>(strip_.data())->Up();
    // Each notice keeps the strip up for the whole time again.
    stripTimer_->start(static_cast<int>(stripTime_.count()));
}

void NoticeBox::HideStrip() {
    if (strip_ == nullptr) return;
    stripTimer_->stop();
    static_cast<NoticeStrip*>(strip_.data())->Down();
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
