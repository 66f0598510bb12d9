// The splash: four lines fade in one after another at the centre of the
// screen, drawn straight onto the form at every tick of Timer1; then the
// right-click hint is written, the main menu is enabled and the start-up
// options AutoPlay and Minimize at Startup take effect; files given by name
// play then, whatever AutoPlay says.

#include <QTimer>

#include "app/kestrovane.h"
#include "platform/widgets/form_canvas.h"
#include "playback/play_sequence.h"
#include "ui/presentation.h"

namespace kestrovane {

namespace {

constexpr int kBlack = 0x000000;
constexpr int kWhite = 0xFFFFFF;
constexpr int kHintPoints = 22;

}  // namespace

void TKestrovane::Timer1Timer() {
    if (Timer1 == nullptr) return;  // the splash has ended; no tick comes after it
    FormCanvas& canvas = Canvas();
    // Draws the current line in the current colour and steps the colour; the
    // colour is one 32-bit value, so a carry out of a byte passes into the next.
    auto drawLine = [&](int line, int step) {
        canvas.SetFontColor(S.SplashColour);
        canvas.TextOut(S.SplashX[line], S.SplashY[line], kSplashLines[line]);
        S.SplashColour += step;
    };
    // Erases the line by drawing it again in black; the next line starts at 0.
    auto eraseLine = [&](int line) {
        S.SplashColour = 0;
        canvas.SetFontColor(kBlack);
        canvas.TextOut(S.SplashX[line], S.SplashY[line], kSplashLines[line]);
    };

    if (S.SplashStage == 0) {
        // Blue rises first, then green and red together.
        drawLine(0, S.SplashColour < 0xF80000 ? 0x080000 : 0x000808);
        if (S.SplashColour >= 0xF90F0F) {
            eraseLine(0);
            ++S.SplashStage;
        }
    }
    if (S.SplashStage == 1) {
        drawLine(1, 0x000004);
        if (S.SplashColour > 0x0000FF) {
            eraseLine(1);
            ++S.SplashStage;
        }
    }
    if (S.SplashStage == 2) {
        drawLine(2, 0x040000);
        if (S.SplashColour > 0xFFFFFF) {
            eraseLine(2);
            ++S.SplashStage;
        }
    }
    if (S.SplashStage == 3) {
        drawLine(3, 0x000004);
        if (S.SplashColour > 0x0000FF) {
            eraseLine(3);
            canvas.SetFontColor(kWhite);
            canvas.SetFontSize(kHintPoints);
            // Centred on the window's outer width, frame included.
            S.SplashX[3] = (frameGeometry().width() - canvas.TextWidth(kRightClickHint)) / 2;
            canvas.TextOut(S.SplashX[3], S.SplashY[3], kRightClickHint);
            Timer1->stop();
            S.MenuEnabled = true;
            // This runs inside the timer's own tick: it is freed once the
            // tick has returned.
            Timer1->deleteLater();
            Timer1 = nullptr;
            if (S.PlayAtSplashEnd) {
                // Files given by name play whatever AutoPlay says; they
                // replaced the start-up playlist, whose late answer is
                // dropped.
                sequence_->AutoPlayAtSplashEnd();
            } else if (S.AutoPlay) {
                // A start-up playlist still being read is waited for:
                // AutoPlay then starts once it is in, or not at all when it
                // is given up.
                if (PlaylistAwaited()) {
                    autoPlayAwaitsPlaylist_ = true;
                } else {
                    sequence_->AutoPlayAtSplashEnd();
                }
            }
            if (S.MinimizeAtStart) showMinimized();
        }
    }
}

}  // namespace kestrovane
