// Kestrovane: plays a playlist of media files one after another, without end,
// in one black window.

#include <QApplication>
#include <clocale>

#include "app/kestrovane.h"
#include "app/shared_state.h"
#include "desktop/desktop_session.h"
#include "platform/handler_guard.h"
#include "platform/prompts.h"
#include "platform/session_bus.h"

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
            // Shown in the state start-up chose (framed and maximised, or full
            // screen); the video surface comes with the first clip with video.
            form.show();
            QApplication::exec();
        });
        // Everything of the program's own is done: a session bus that never
        // answered must not hold the exit.
        EndWithoutWaitingForTheBus(0);
    }
    ModuleShutdown();
    return 0;
}
