// The main menu: a right click on the form (or the keyboard's menu key) opens
// PopupMenu1 at the centre of the screen once the splash has ended.

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include "app/kestrovane.h"
#include "platform/widgets/form_canvas.h"
#include "platform/widgets/list_box.h"
#include "platform/widgets/screens.h"
#include "ui/presentation.h"

namespace kestrovane {

void TKestrovane::ConnectPresentationEvents() {
    On(Timer1, &QTimer::timeout, &TKestrovane::Timer1Timer);
    On(Overview1, &QAction::triggered, &TKestrovane::Overview1Click);
    On(GettingStarted1, &QAction::triggered, &TKestrovane::GettingStarted1Click);
    On(AboutBrennicksProgramming2, &QAction::triggered, &TKestrovane::AboutBrennicksProgramming2Click);
    On(Pricing1, &QAction::triggered, &TKestrovane::Pricing1Click);
    On(Button7, &QPushButton::clicked, &TKestrovane::Button7Click);
    On(LastNotices1, &QAction::triggered, &TKestrovane::LastNotices1Click);
}

void TKestrovane::FormContextPopup() {
    if (!S.MenuEnabled || !ListBox4->isHidden()) return;
    if (S.HintShown) {
        // Erased by drawing it again in black, in the font it was written in.
        Canvas().SetFontColor(0x000000);
        Canvas().TextOut(S.SplashX[3], S.SplashY[3], kRightClickHint);
        S.HintShown = false;
    }
    PopupMenu1->exec(PopupAtScreenCentre(*this));
    // Repaints from the canvas: what is drawn on the form stays.
    repaint();
}

}  // namespace kestrovane
