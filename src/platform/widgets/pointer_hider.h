#pragma once
// Hides the mouse pointer over a window while it shows a playing video, as
// video players do: after a second without movement the pointer leaves the
// picture; it comes back as soon as the mouse moves or a button is pressed,
// and stays while it is over anything else (a panel, a menu). Nothing runs
// while no video is watched: no timer, no event filter.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace kestrovane {

class PointerHider : public QObject {
public:
    PointerHider();
    ~PointerHider() override;

    // Starts watching window (the pointer hides over it after the delay), or
    // stops with nullptr and gives the pointer back.
    void Watch(QWidget* window);
    bool Hidden() const { return hidden_; }
    // Whether the countdown to hiding runs (never while nothing is watched).
    bool Counting() const { return timer_.isActive(); }

    // A second without movement, as in mpv.
    static constexpr int kDelayMs = 1000;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Hide();
    void Show();

    QPointer<QWidget> window_;
    QTimer timer_;
    bool hidden_ = false;
    QPoint pointer_;        // where the pointer was last seen, on the screen
    bool tracked_ = false;  // the window tracked the mouse before we came
};

}  // namespace kestrovane
