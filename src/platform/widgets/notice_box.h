#pragma once
// A notice that never holds the program up: shown without a nested event
// loop and without taking the keyboard from the window it belongs to, and
// never more than one at a time. A notice given while one is on screen folds
// into it: it lists the latest few different texts, newest last, and says
// how many earlier ones it no longer lists.
//
// How it is shown depends on whether something plays. While something plays
// the screen may be one nobody watches: the notice is a strip at the foot of
// the window, inside it and clear of its centre, above the video, taking
// neither keys nor clicks, and it goes by itself some seconds after the last
// notice it lists. It follows the window as it moves, changes size or is
// minimised. With nothing playing it is a box beside the window that
// waits for OK (or Esc, or its frame); when playback starts, a box on screen
// becomes the strip. Once the strip has gone or the box is closed, the next
// notice starts afresh.

#include <QPointer>
#include <QRect>
#include <chrono>
#include <deque>
#include <string>

class QLabel;
class QMessageBox;
class QTimer;
class QWidget;

namespace kestrovane {

class NoticeBox {
public:
    // The most texts one notice lists.
    static constexpr int kListed = 5;
    // How long the strip stays after the last notice it lists: time to see
    // that something has come up, look over and read two lines of a file
    // name and its cause (at an unhurried pace, six seconds or so), with
    // room for a third; a strip that stays much longer is what the public
    // sees instead of the picture.
    static constexpr std::chrono::milliseconds kStripTime{12000};
    // The gap between the strip and the window's edges.
    static constexpr int kMargin = 12;

    explicit NoticeBox(QWidget* parent);
    ~NoticeBox();
    NoticeBox(const NoticeBox&) = delete;
    NoticeBox& operator=(const NoticeBox&) = delete;

    // Shows text, or folds it into the notice on screen, and returns at once.
    void Show(const std::string& text);
    // Playback has gone on or off.
    void SetPlaying(bool playing);
    // How long the strip stays (kStripTime unless a test shortens it).
    void SetStripTime(std::chrono::milliseconds time) { stripTime_ = time; }

    // A notice is on screen, as the strip or as the box.
    bool IsShown() const;
    // What the notice on screen says; empty when none is shown.
    std::string Text() const;
    // Closes the notice on screen, as the box's OK button does, or as the
    // strip goes by itself.
    void Dismiss();

    // The strip while it is up, the box while it is shown; null otherwise.
    QWidget* Strip() const;
    QMessageBox* Box() const;
    // Where the strip stands, in the window's own terms.
    QRect StripPlace() const;
    // How long the strip on screen still stays.
    std::chrono::milliseconds StripTimeLeft() const;

private:
    std::string Compose() const;
    void Forget();
    void ShowBox();
    void CloseBox();
    void MakeStrip();
    void ShowStrip();
    void HideStrip();

    QWidget* parent_;
    QPointer<QMessageBox> box_;
    QPointer<QLabel> strip_;
    QTimer* stripTimer_ = nullptr;  // owned by the strip
    std::chrono::milliseconds stripTime_ = kStripTime;
    bool playing_ = false;
    std::deque<std::string> listed_;
    int unlisted_ = 0;
};

}  // namespace kestrovane
