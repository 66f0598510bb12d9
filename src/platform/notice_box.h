#pragma once
// A notice that never holds the program up: shown without a nested event
// loop and without taking the keyboard from the window it belongs to, and
// never more than one at a time. A notice given while one is on screen folds
// into it: the box lists the latest few different texts, newest last, and
// says how many earlier ones it no longer lists. Once the box is closed (OK,
// Esc or its frame), the next notice opens a fresh one.

#include <QPointer>
#include <deque>
#include <string>

class QMessageBox;
class QWidget;

namespace kestrovane {

class NoticeBox {
public:
    // The most texts one box lists.
    static constexpr int kListed = 5;

    explicit NoticeBox(QWidget* parent) : parent_(parent) {}
    ~NoticeBox();
    NoticeBox(const NoticeBox&) = delete;
    NoticeBox& operator=(const NoticeBox&) = delete;

    // Shows text, or folds it into the box on screen, and returns at once.
    void Show(const std::string& text);
    // A box is on screen.
    bool IsShown() const;
    // What the box on screen says; empty when none is shown.
    std::string Text() const;
    // Closes the box on screen, as its OK button does.
    void Dismiss();

private:
    std::string Compose() const;
    void Forget();

    QWidget* parent_;
    QPointer<QMessageBox> box_;
    std::deque<std::string> listed_;
    int unlisted_ = 0;
};

}  // namespace kestrovane
