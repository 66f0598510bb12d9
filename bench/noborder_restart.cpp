// "No Border" restart of a playing clip at its position, against a plain load
// of the same file at that position. The restart is the player's part of the
// border toggle: read the position, Stop, Close, Open, seek back, Play, until
// the clip plays on. The baseline opens the same file from nothing and seeks
// to the same position.
// Also checks that the restart lands within one frame of where the clip was.
//
// Usage: noborder_restart CLIP [runs (9)] [position ms (1000)]
// Outputs: null audio unless KESTROVANE_AO says otherwise; no video output
// under the offscreen platform (the default here).

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/media_player.h"
#include "media/mpv/backend.h"

namespace {

using kestrovane::TMediaPlayer;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Delivers events, as the program would, until the clip plays on from
// position (a seek is under way until then), for 5 s at the most; where it
// stands then.
long long PlaysOnFrom(const TMediaPlayer& player, long long position) {
    QElapsedTimer waited;
    waited.start();
    while (player.Position() == position && waited.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return player.Position();
}

// Lets the clip play for a moment, delivering events as the program would.
void PlayFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("KESTROVANE_AO")) qputenv("KESTROVANE_AO", "null");
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CLIP [runs] [position ms]\n", argv[0]);
        return 2;
    }
    const std::string clip = argv[1];
    const int runs = argc > 2 ? std::atoi(argv[2]) : 9;
    const long long target = argc > 3 ? std::atoll(argv[3]) : 1000;

    TMediaPlayer player(kestrovane::CreateMpvBackend());
    player.FileName = clip;
    std::vector<double> restarts, loads, misses;
    QElapsedTimer timer;
    for (int run = 0; run < runs; ++run) {
        // The plain load at a position, from nothing open.
        player.Close();
        timer.start();
        player.Open();
        player.SetPosition(target);
        player.Play();
        PlaysOnFrom(player, target);
        loads.push_back(timer.nsecsElapsed() / 1e6);
        PlayFor(200);

        // The restart of the playing clip where it stands.
        const long long before = player.Position();
        timer.start();
        const long long saved = player.Position();
        player.Stop();
        player.Close();
        player.Open();
        player.SetPosition(saved);
        player.Play();
        const long long landed = PlaysOnFrom(player, saved);
        restarts.push_back(timer.nsecsElapsed() / 1e6);
        misses.push_back(static_cast<double>(std::llabs(landed - before)));
        PlayFor(50);
    }
    player.Close();

    const double restart = Median(restarts);
    const double load = Median(loads);
    const double miss = *std::max_element(misses.begin(), misses.end());
    std::printf("clip: %s, position %lld ms, %d runs\n", clip.c_str(), target, runs);
    std::printf("plain load at the position: %.1f ms (median)\n", load);
    std::printf("No Border restart: %.1f ms (median)\n", restart);
    std::printf("time ratio: %.2f (target <= 1.2)\n", restart / load);
    std::printf("largest distance from the position reached: %.0f ms (target: within one frame)\n", miss);
    return restart / load <= 1.2 ? 0 : 1;
}
