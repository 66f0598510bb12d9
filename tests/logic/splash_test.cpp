// The splash: which line is drawn in which tick and in which colour, the
// erasures that leave the form black, the hint, and what happens when the
// splash ends (the timer goes, the menu is enabled, AutoPlay and Minimize at
// Startup act).

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include "platform/widgets/form_canvas.h"
#include "support/form_fixture.h"

namespace kestrovane::test {
namespace {

const std::string kLines[4] = {"Brennick's Programming", "Smart Tools", "Fair Cost", "Quick Delivery..."};
const std::string kHint = "And Right Click for Main Menu";
constexpr int kTicks = 254;

struct Drawing {
    std::string text;
    int color;
    bool operator==(const Drawing&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Drawing& d) {
    return out << '"' << d.text << "\" in 0x" << std::hex << d.color << std::dec;
}

// Pixels of the canvas that are not black, by colour (0x00BBGGRR).
std::map<int, int> ColoursOn(const QImage& image) {
    std::map<int, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = row[x] & 0xFFFFFF;
            if (pixel != 0) ++counts[BgrFromColor(QColor::fromRgb(pixel))];
        }
    }
    return counts;
}

// The smallest rectangle holding every pixel that is not black.
QRect InkOf(const QImage& image) {
    QRect ink;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((row[x] & 0xFFFFFF) != 0) ink |= QRect(x, y, 1, 1);
    }
    return ink;
}

class SplashTest : public FormTest {
protected:
    // A form as the start-up leaves it before the first tick: a clear brush
    // and every line centred on the screen. The window is smaller than the
    // screen, so centring on the screen and on the window differ.
    TKestrovane& MakeSplashForm() {
        MakeForm({.stopSplash = true});
        form->setWindowState(Qt::WindowNoState);
        form->setGeometry(30, 20, 700, 520);
        FormCanvas& canvas = form->Canvas();
        canvas.SetBrushStyle(FormCanvas::BrushStyle::Clear);
        const QSize screen = QGuiApplication::primaryScreen()->size();
        for (int i = 0; i < 4; ++i) {
            state.SplashX[i] = (screen.width() - canvas.TextWidth(kLines[i])) / 2;
            state.SplashY[i] = (screen.height() - canvas.TextHeight(kLines[i])) / 2;
        }
        canvas.SetTextOutWatcher([this](const FormCanvas::TextOutCall& call) {
            ASSERT_FALSE(ticks_.empty()) << "drawing outside a tick";
            ticks_.back().push_back({call.text, call.color});
            calls_.push_back(call);
        });
        return *form;
    }

    // Runs one tick as the timer does, through the handler guard.
    void Tick() {
        ticks_.emplace_back();
        form->Guarded(&TKestrovane::Timer1Timer);
    }
    void TickUntil(int tick) {
        while (static_cast<int>(ticks_.size()) < tick) Tick();
    }
    // The drawings of tick n (1-based).
    const std::vector<Drawing>& DrawnIn(int n) const { return ticks_.at(n - 1); }

    std::vector<std::vector<Drawing>> ticks_;
    std::vector<FormCanvas::TextOutCall> calls_;
};

TEST_F(SplashTest, EachTickDrawsItsLineInItsColour) {
    MakeSplashForm();
    TickUntil(kTicks);
    const int kErase = 0;
    const struct {
        int tick;
        std::vector<Drawing> drawn;
    } cases[] = {
        {1, {{kLines[0], 0x000000}}},
        {2, {{kLines[0], 0x080000}}},
        {32, {{kLines[0], 0xF80000}}},  // blue has reached 248
        {33, {{kLines[0], 0xF80808}}},  // now green and red rise together
        {63, {{kLines[0], 0xF8F8F8}}},
        {64, {{kLines[0], 0xF90100}}},  // the carry out of red has passed into green and blue
        {65, {{kLines[0], 0xF90908}, {kLines[0], kErase}, {kLines[1], 0x000000}}},
        {66, {{kLines[1], 0x000004}}},
        {128, {{kLines[1], 0x0000FC}, {kLines[1], kErase}, {kLines[2], 0x000000}}},
        {129, {{kLines[2], 0x040000}}},
        {191, {{kLines[2], 0xFC0000}, {kLines[2], kErase}, {kLines[3], 0x000000}}},
        {192, {{kLines[3], 0x000004}}},
        {254, {{kLines[3], 0x0000FC}, {kLines[3], kErase}, {kHint, 0xFFFFFF}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("tick " + std::to_string(c.tick));
        EXPECT_EQ(DrawnIn(c.tick), c.drawn);
    }

    // Between those ticks every tick draws its line once, the colour rising
    // in even steps.
    auto expectOnly = [&](int tick, int line, int colour) {
        SCOPED_TRACE("tick " + std::to_string(tick));
        EXPECT_EQ(DrawnIn(tick), (std::vector<Drawing>{{kLines[line], colour}}));
    };
    for (int t = 1; t <= 32; ++t) expectOnly(t, 0, ((t - 1) * 8) << 16);
    for (int t = 33; t <= 63; ++t) expectOnly(t, 0, 0xF80000 | ((t - 32) * 8) << 8 | (t - 32) * 8);
    for (int t = 66; t <= 127; ++t) expectOnly(t, 1, (t - 65) * 4);
    for (int t = 129; t <= 190; ++t) expectOnly(t, 2, ((t - 128) * 4) << 16);
    for (int t = 192; t <= 253; ++t) expectOnly(t, 3, t - 191 == 0 ? 0 : (t - 191) * 4);

    // Every line is drawn (and erased) where the start-up placed it.
    std::map<std::string, int> drawings;
    for (const auto& call : calls_) {
        ++drawings[call.text];
        if (call.text == kHint) continue;
        const int line = static_cast<int>(std::find(kLines, kLines + 4, call.text) - kLines);
        ASSERT_LT(line, 4);
        if (line < 3) {
            EXPECT_EQ(call.x, state.SplashX[line]) << call.text;
        }
        EXPECT_EQ(call.y, state.SplashY[line]) << call.text;
    }
    EXPECT_EQ(drawings,
              (std::map<std::string, int>{
                  {kLines[0], 65 + 1}, {kLines[1], 64 + 1}, {kLines[2], 64 + 1}, {kLines[3], 64 + 1}, {kHint, 1}}));
}

TEST_F(SplashTest, ErasingLeavesNoPixelOfTheLineBehind) {
    MakeSplashForm();
    TickUntil(32);
    const std::map<int, int> lit = ColoursOn(form->Canvas().Image());
    ASSERT_EQ(lit.size(), 1u) << "glyph edges must not be blended";
    EXPECT_EQ(lit.begin()->first, 0xF80000);
    EXPECT_GT(lit.begin()->second, 500);

    TickUntil(64);
    EXPECT_EQ(ColoursOn(form->Canvas().Image()), (std::map<int, int>{{0xF90100, lit.begin()->second}}))
        << "each drawing covers exactly the pixels of the one before";

    // Ticks that end a line: the old line erased, the new one still black.
    for (const int tick : {65, 128, 191}) {
        SCOPED_TRACE("tick " + std::to_string(tick));
        TickUntil(tick);
        EXPECT_TRUE(ColoursOn(form->Canvas().Image()).empty());
        TickUntil(tick + 1);
        EXPECT_FALSE(ColoursOn(form->Canvas().Image()).empty());
    }
}

TEST_F(SplashTest, TheLastTickWritesTheHintCentredOnTheWindowAndEndsTheSplash) {
    MakeSplashForm();
    state.MinimizeAtStart = false;
    form->show();
    ProcessEvents();
    const int outerWidth = form->frameGeometry().width();
    ASSERT_NE(outerWidth / 2, QGuiApplication::primaryScreen()->size().width() / 2);
    if (outerWidth == form->width()) std::cerr << "note: this platform draws no window frame\n";
    QPointer<QTimer> timer = form->Timer1;
    TickUntil(kTicks - 1);
    EXPECT_FALSE(state.MenuEnabled);
    EXPECT_EQ(state.SplashStage, 3);
    EXPECT_NE(form->Timer1, nullptr);

    Tick();
    EXPECT_TRUE(prompts.errors.empty());
    EXPECT_TRUE(state.MenuEnabled);
    EXPECT_TRUE(state.HintShown);
    EXPECT_EQ(state.SplashStage, 3);
    EXPECT_EQ(state.SplashColour, 0);
    EXPECT_EQ(form->Timer1, nullptr);
    ASSERT_FALSE(timer.isNull()) << "the timer is freed only after its tick";
    EXPECT_FALSE(timer->isActive());
    ProcessEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(timer.isNull());

    const FormCanvas::TextOutCall& hint = calls_.back();
    ASSERT_EQ(hint.text, kHint);
    EXPECT_EQ(hint.color, 0xFFFFFF);
    EXPECT_EQ(hint.font.pointSize(), 22);
    EXPECT_TRUE(hint.font.bold());
    EXPECT_EQ(hint.y, state.SplashY[3]);
    EXPECT_EQ(hint.x, state.SplashX[3]);

    // Only the hint is on the form, white, centred on the window's outer
    // width (not on the screen's).
    const QImage& image = form->Canvas().Image();
    const std::map<int, int> lit = ColoursOn(image);
    ASSERT_EQ(lit.size(), 1u);
    EXPECT_EQ(lit.begin()->first, 0xFFFFFF);
    const QRect ink = InkOf(image);
    EXPECT_EQ(state.SplashX[3], (outerWidth - form->Canvas().TextWidth(kHint)) / 2);
    EXPECT_NEAR(ink.center().x(), outerWidth / 2, 3);
    EXPECT_GE(ink.top(), state.SplashY[3]);
    EXPECT_LE(ink.bottom(), state.SplashY[3] + form->Canvas().TextHeight(kHint));
}

TEST_F(SplashTest, TimerTicksRunTheSplashToItsEnd) {
    MakeSplashForm();
    EXPECT_EQ(form->Timer1->interval(), TKestrovane::kSplashTickMs);
    QPointer<QTimer> timer = form->Timer1;
    ticks_.emplace_back();  // all drawings in one bucket
    // Ticks as fast as the event loop turns; the splash is the same.
    timer->setInterval(0);
    timer->start();
    for (int round = 0; round < 5000 && !state.MenuEnabled; ++round) QCoreApplication::processEvents();
    ASSERT_TRUE(state.MenuEnabled);
    ProcessEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(timer.isNull());
    ProcessEvents();
    EXPECT_EQ(calls_.size(), 66u + 65 + 65 + 65 + 1) << "no tick after the last";
    EXPECT_TRUE(prompts.errors.empty());
}

TEST_F(SplashTest, EndOfSplashAppliesAutoPlayThenMinimizeAtStartup) {
    const struct {
        const char* name;
        bool autoPlay;
        bool minimize;
        bool withList;
        bool playing;  // a clip plays after the last tick
        bool minimised;
        std::vector<std::string> errors;
    } cases[] = {
        {"neither option", false, false, true, false, false, {}},
        {"minimize only", false, true, true, false, true, {}},
        {"autoplay only", true, false, true, true, false, {}},
        {"both", true, true, true, true, true, {}},
        // Nothing to play: nothing starts, nothing is reported, and the
        // window is minimised as asked.
        {"autoplay on an empty list", true, true, false, false, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ticks_.clear();
        calls_.clear();
        prompts.errors.clear();
        media = {};
        state = SharedState{};
        MakeSplashForm();
        state.AutoPlay = c.autoPlay;
        state.Playing = c.autoPlay;
        state.MinimizeAtStart = c.minimize;
        if (c.withList) SetPlaylist({"a.wav", "b.wav"});
        form->show();
        ProcessEvents();
        // Whether the clip was already playing when the window was minimised.
        std::optional<bool> playingWhenMinimised;
        struct Watch : QObject {
            std::function<void()> onMinimise;
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::WindowStateChange) onMinimise();
                return false;
            }
        } watch;
        watch.onMinimise = [&] {
            if (form->isMinimized() && !playingWhenMinimised) playingWhenMinimised = media.playing;
        };
        form->installEventFilter(&watch);

        TickUntil(kTicks);
        form->removeEventFilter(&watch);
        EXPECT_EQ(prompts.errors, c.errors);
        EXPECT_TRUE(state.MenuEnabled);
        EXPECT_EQ(form->Timer1, nullptr);
        EXPECT_EQ(media.playing, c.playing);
        EXPECT_EQ(state.Playing, c.playing);
        EXPECT_EQ(media.loaded, c.playing ? PathOf("a.wav") : "");
        EXPECT_EQ(form->isMinimized(), c.minimised);
        if (c.minimised && c.playing) {
            EXPECT_EQ(playingWhenMinimised, std::optional<bool>(true));
        }
        form.reset();
        ProcessEvents();
    }
}

}  // namespace
}  // namespace kestrovane::test
