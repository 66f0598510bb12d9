// Plays the files named on the command line once, one after another, through
// the program's media player over libmpv, the way the form does: while a
// clip plays, the player knows the file that follows it; each end of a play
// closes the clip and opens the next. Exits when the last has ended.
// --busy=MS keeps the window's thread busy for MS ms at each end of a play
// before the next is opened, as a window busy with other work would.
// Outputs: null audio unless KESTROVANE_AO says otherwise; no video output
// under the offscreen platform (the default here).

#include <QApplication>
#include <QThread>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "media/media_player.h"
#include "media/mpv/backend.h"
#include "platform/exceptions.h"

int main(int argc, char** argv) {
    using namespace kestrovane;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("KESTROVANE_AO")) qputenv("KESTROVANE_AO", "null");
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    std::vector<std::string> files(argv + 1, argv + argc);
    unsigned long busyMs = 0;
    if (!files.empty() && files.front().rfind("--busy=", 0) == 0) {
        busyMs = std::stoul(files.front().substr(7));
        files.erase(files.begin());
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
        return 2;
    }

    TMediaPlayer player(CreateMpvBackend());
    size_t next = 0;
    int failures = 0;
    auto playNext = [&] {
        while (next < files.size()) {
            player.FileName = files[next++];
            try {
                player.Open();
                if (next < files.size()) player.SetNext(files[next]);
                player.Play();
                return;
            } catch (const Exception& error) {
                std::fprintf(stderr, "%s\n", error.what());
                ++failures;
            }
        }
        QApplication::quit();
    };
    QObject::connect(&player, &TMediaPlayer::Notify, [&] {
        if (busyMs > 0) QThread::msleep(busyMs);
        player.Close();
        playNext();
    });
    QTimer::singleShot(0, playNext);
    QApplication::exec();
    return failures == 0 ? 0 : 1;
}
