#pragma once
// The desktop's panels (task bars, docks). The borderless layout covers them
// by putting the form into full-screen state; showing them again means the
// form leaves that state. Other programs' windows are never touched.

#include <memory>

class QWidget;

namespace kestrovane {

class DesktopPanels {
public:
    virtual ~DesktopPanels() = default;
    // SW_HIDE: the form covers the panels.
    virtual void Hide(QWidget& form) = 0;
    // SW_SHOW: the panels show again.
    virtual void Show(QWidget& form) = 0;
};

// Panels handled through the window manager's full-screen state.
class FullScreenPanels : public DesktopPanels {
public:
    void Hide(QWidget& form) override;
    void Show(QWidget& form) override;
};

// Finds the panels: present when the window manager supports full-screen
// windows, else null (the layouts then change only the form).
std::unique_ptr<DesktopPanels> FindDesktopPanels();

}  // namespace kestrovane
