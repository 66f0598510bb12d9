// "No Border" restart of a playing clip at its position, against a plain load
// of the same file at that position. The restart is the player's part of the
// border toggle: read the position, Stop, Close, Open, seek back, Play, until
// the clip plays on. The baseline is what a user meets when a clip is picked
// while another plays: Close the playing clip, Open the file, seek to the same
// position, Play, until it plays on. On both sides the clip closed has played
// as long (200 ms): mpv's end of the old clip runs while the new one is opened
// (the new load waits for it), and it takes longer the longer the clip has
// played, so a baseline whose old clip played less would leave part of that
// end out. A third load, from nothing open (the old clip's end over before it
// starts), shows what that end costs both.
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
    // Each side's whole time, and where it goes, step by step.
    std::vector<double> restarts, loads, idleLoads, misses, positions;
    std::vector<double> readPosition, stopClose, restartOpen, restartPlay;
    std::vector<double> loadClose, loadOpen, loadPlay, idleOpen, idlePlay;
    QElapsedTimer timer;
    qint64 from = 0;
    auto begin = [&] {
        timer.start();
        from = 0;
    };
    auto lap = [&](std::vector<double>& into) {
        const qint64 now = timer.nsecsElapsed();
        into.push_back((now - from) / 1e6);
        from = now;
    };
    // Open, seek, Play until it plays on from position.
    auto load = [&](long long position, std::vector<double>& open, std::vector<double>& play) {
        player.Open();
        lap(open);
        player.SetPosition(position);
        player.Play();
        const long long landed = PlaysOnFrom(player, position);
        lap(play);
        return landed;
    };

    std::vector<double> unused, unusedToo;
    for (int run = 0; run < runs; ++run) {
        // Each run starts from the clip playing at the position, as long as
        // before each of the loads below.
        load(target, unused, unusedToo);
        PlayFor(200);
        // The restart of the playing clip where it stands.
        const long long before = player.Position();
        begin();
        const long long saved = player.Position();
        lap(readPosition);
        player.Stop();
        player.Close();
        lap(stopClose);
        const long long landed = load(saved, restartOpen, restartPlay);
        restarts.push_back(timer.nsecsElapsed() / 1e6);
        positions.push_back(static_cast<double>(saved));
        misses.push_back(static_cast<double>(std::llabs(landed - before)));
        PlayFor(200);

        // The plain load at the same position, in place of the playing clip.
        begin();
        player.Close();
        lap(loadClose);
        load(saved, loadOpen, loadPlay);
        loads.push_back(timer.nsecsElapsed() / 1e6);
        PlayFor(200);

        // The load from nothing open: the old clip's end is over first.
        player.Close();
        PlayFor(300);
        begin();
        load(saved, idleOpen, idlePlay);
        idleLoads.push_back(timer.nsecsElapsed() / 1e6);
    }
    player.Close();

    const double restart = Median(restarts);
    const double plain = Median(loads);
    const double idle = Median(idleLoads);
    const double miss = *std::max_element(misses.begin(), misses.end());
    std::printf("clip: %s, position %.0f ms (median), %d runs\n", clip.c_str(), Median(positions), runs);
    std::printf("plain load at the position: %.1f ms (median)\n", plain);
    std::printf("No Border restart: %.1f ms (median)\n", restart);
    std::printf("load from nothing open at the position: %.1f ms (median)\n", idle);
    std::printf("time ratio: %.2f (target <= 1.2)\n", restart / plain);
    std::printf("largest distance from the position reached: %.0f ms (target: within one frame)\n", miss);
    std::printf(
        "restart, step by step (medians): position read %.2f ms, Stop and Close %.2f ms, Open %.1f ms, seek and play "
        "until it plays on %.1f ms\n",
        Median(readPosition), Median(stopClose), Median(restartOpen), Median(restartPlay));
    std::printf(
        "plain load, step by step (medians): Close %.2f ms, Open %.1f ms, seek and play until it plays on %.1f ms\n",
        Median(loadClose), Median(loadOpen), Median(loadPlay));
    std::printf(
        "load from nothing open, step by step (medians): Open %.1f ms, seek and play until it plays on %.1f ms\n",
        Median(idleOpen), Median(idlePlay));
    std::printf("the old clip's end, in the Open of the restart and of the plain load: %.1f ms (median)\n",
                Median(restartOpen) - Median(idleOpen));
    return restart / plain <= 1.2 ? 0 : 1;
}
