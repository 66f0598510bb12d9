// Kestrovane: plays a playlist of media files one after another, without end,
// in one black window.

#include <QApplication>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/kestrovane.h"
#include "app/shared_state.h"
#include "desktop/desktop_session.h"
#include "media/mpv/backend.h"
#include "platform/allocator.h"
#include "platform/paths.h"
#include "platform/running_copy.h"
#include "platform/session_bus.h"
#include "platform/widgets/handler_guard.h"
#include "platform/widgets/prompts.h"
#include "platform/widgets/screens.h"
#include "platform/widgets/window_activation.h"
#include "platform/widgets/window_system.h"
#include "platform/window_watch.h"
#include "settings/start_up_folder.h"

namespace {

// How long the end of the program waits for the media engine's cores.
constexpr std::chrono::seconds kEngineEndBound{2};

}  // namespace

int main(int argc, char** argv) {
    using namespace kestrovane;
    KeepAllocatorCompact();
    // The options that answer end here, before any window or file is made.
    const CommandLine line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (const std::optional<int> code = AnswerCommandLine(line, std::cout, std::cerr)) return *code;
    if (TellWhenNoDisplay(std::cerr)) return 1;
    // Named from where the start was made: the running copy, and this one
    // once it has moved to its start-up folder, see the same files.
    const std::string working = CurrentDirectory();
    std::vector<std::string> files;
    for (const std::string& file : line.files) files.push_back(AbsoluteArgument(working, file));
    // What the desktop gave this start to raise a window with, before Qt takes it.
    const Activation activation = ActivationFromEnvironment();
    if (const std::string refusal = EnterStartUpFolder(); !refusal.empty()) {
        std::cerr << "kestrovane: " << refusal << "\n";
        return 1;
    }

    SharedState& state = ModuleStartup();
    {
        // Qt is given no argument of ours: a file name is never taken for one of its options.
        int qtArgc = 1;
        SetAsideASilentSessionBus();
        QApplication application(qtArgc, argv);
        QApplication::setApplicationName("Kestrovane");
        // The installed launcher's name without ".desktop" (and the user's
        // own launcher, which takes its place): the desktop matches the
        // window to it.
        QApplication::setDesktopFileName("Kestrovane");
        // libmpv needs C number formatting; Qt sets the locale from the environment.
        std::setlocale(LC_NUMERIC, "C");

        // One player per desktop: the name is taken before the window is
        // made; a copy that holds it already is handed the files (or raises
        // its window) and this start ends.
        RunningCopy runningCopy;
        if (runningCopy.TakeName() == RunningCopy::Claim::HeldByAnother) {
            const HandOver handed = HandOverToRunningCopy(files, activation);
            if (handed == HandOver::Taken) {
                ModuleShutdown();
                return 0;
            }
            // A copy that ended meanwhile has left the name to this start.
            if (handed != HandOver::NoCopy || runningCopy.TakeName() == RunningCopy::Claim::HeldByAnother) {
                std::cerr << "kestrovane: the player already runs on this desktop but did not answer within "
                          << kHandOverWait.count() / 1000 << " seconds; no second player was started.\n";
                EndWithoutWaitingForTheBus(1);
                ModuleShutdown();
                return 1;
            }
        }

        // A launcher's monitor that is not connected (yet): the start goes on.
        if (!line.screen.empty() && ScreenNamed(line.screen) == nullptr) {
            std::cerr << "kestrovane: no monitor is named '" << line.screen << "' (connected: " << ScreenNames()
                      << "); the window opens on the primary one and moves there once it is connected.\n";
        }
        // How long the window's thread goes without answering, in the log.
        auto windowWatch = std::make_unique<WindowWatch>();
        QtPrompts prompts(nullptr);
        // A failure escaping the message loop is shown; the exit code stays 0.
        RunGuarded(prompts, [&] {
            TKestrovane form(state, FormServices{});
            form.SetMonitorOfThisStart(line.screen);
            form.Guarded(&TKestrovane::FormCreate);
            // Media keys and the screen saver; the form works the same without a bus.
            DesktopSession session(form);
            RunGuarded(form.Ask(), [&] { form.OpenFiles(files); });
            // Shown in the state start-up chose (framed and maximised, or full
            // screen); the video surface comes with the first clip with video.
            form.show();
            // The requests of later starts come here from now on, those made
            // meanwhile first: their files follow this start's own.
            runningCopy.Serve(
                [&form](const std::vector<std::string>& given) {
                    RunGuarded(form.Ask(), [&] { form.OpenFiles(given); });
                },
                [&form](const Activation& raise) { RaiseWindow(form, raise); });
            QApplication::exec();
        });
        windowWatch.reset();
        // The media engine's cores end on threads of their own; one that
        // waits for a sound server or a share that does not answer must not
        // hold the exit for long.
        if (!WaitForEndedEngines(kEngineEndBound)) {
            std::fflush(nullptr);
            std::_Exit(0);
        }
        // Everything of the program's own is done: a session bus that never
        // answered must not hold the exit.
        EndWithoutWaitingForTheBus(0);
    }
    ModuleShutdown();
    return 0;
}
