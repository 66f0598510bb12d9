// Kestrovane: plays a playlist of media files one after another, without end,
// in one black window.

#include <QApplication>
#include <QWindow>
#include <clocale>

#include "app/desktop_session.h"
#include "app/kestrovane.h"
#include "app/shared_state.h"
#include "platform/handler_guard.h"
#include "platform/prompts.h"

int main(int argc, char** argv) {
    using namespace kestrovane;
    SharedState& state = ModuleStartup();
    {
        QApplication application(argc, argv);
        QApplication::setApplicationName("Kestrovane");
        QApplication::setDesktopFileName("Kestrovane");
        // libmpv needs C number formatting; Qt sets the locale from the environment.
        std::setlocale(LC_NUMERIC, "C");

        QtPrompts prompts(nullptr);
        // A failure escaping the message loop is shown; the exit code stays 0.
        RunGuarded(prompts, [&] {
            TKestrovane form(state, FormServices{});
            form.Guarded(&TKestrovane::FormCreate);
            // Media keys and the screen saver; the form works the same without a bus.
            DesktopSession session(form);
            // The window was made early for the video surface; it takes the
            // state chosen by start-up (framed and maximised, or full screen)
            // before it is mapped.
            if (QWindow* window = form.windowHandle()) window->setWindowStates(form.windowState());
            form.show();
            QApplication::exec();
        });
    }
    ModuleShutdown();
    return 0;
}
