/*
 * Runs the ffmpeg command once for each recipe in two tables, one of clips and one of stills, and
 * hands the results out by format name. MediaClips and Still each make their whole set on first
 * use and keep it, with its temporary folder, in function statics; Clip looks its format up in
 * what MediaClips returns. A failure is recorded without ending the test and leaves the set empty,
 * so the next call tries again. The window functions at the end show a widget where Qt's platform
 * draws, and read the screen back to tell whether a picture is there.
 */
#include "media_clips.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>
#include <memory>

namespace kestrovane::test {

namespace {

struct Recipe {
    const char* format;
    const char* extension;
    bool video;
    long long lengthMs;
    std::vector<const char*> codecArgs;
};

// A test picture (25 frames a second) and a tone.
const Recipe kRecipes[] = {
    {"wav", "wav", false, 400, {"-c:a", "pcm_s16le"}},
    {"mp3", "mp3", false, 400, {"-c:a", "libmp3lame"}},
    {"mpg", "mpg", true, 400, {"-c:v", "mpeg1video", "-c:a", "mp2", "-f", "mpeg"}},
    {"avi", "avi", true, 400, {"-c:v", "mpeg4", "-c:a", "pcm_s16le"}},
    {"mp4", "mp4", true, 400, {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"}},
    // Long enough to stop well before its end.
    {"long wav", "wav", false, 1500, {"-c:a", "pcm_s16le"}},
};

// All or nothing: the first recipe that fails drops the clips already made, so a caller sees
// either the full set or an empty one.
std::vector<MediaClip> MakeClips(const QString& folder) {
    std::vector<MediaClip> clips;
    for (const Recipe& recipe : kRecipes) {
        // The running number keeps recipes with the same extension apart: "wav" becomes clip0.wav
        // and "long wav" clip5.wav.
        const QString path = folder + "/clip" + QString::number(clips.size()) + "." + recipe.extension;
        // Divided as floating point: 400 ms gives "0.4", where whole numbers would give 0.
        const QString seconds = QString::number(recipe.lengthMs / 1000.0);
        QStringList args{"-hide_banner", "-loglevel", "error", "-y"};
        if (recipe.video)
            args << "-f"
                 << "lavfi"
                 << "-i"
                 << "testsrc=size=160x120:rate=25:duration=" + seconds;
        args << "-f"
             << "lavfi"
             << "-i"
             << "sine=frequency=440:sample_rate=44100:duration=" + seconds;
        // ffmpeg applies options to the file named after them, so the codec arguments go behind
        // the inputs and before the output path.
        for (const char* arg : recipe.codecArgs) args << arg;
        args << path;
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", args);
        if (!ffmpeg.waitForStarted(10000)) {
            ADD_FAILURE() << "the ffmpeg command is needed to make the test clips and could not be started";
            return {};
        }
        ffmpeg.waitForFinished(60000);
        // The exit code means something only after a normal exit, so a crash is checked for first.
        if (ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
            ADD_FAILURE() << "ffmpeg could not make " << path.toStdString() << ": "
                          << ffmpeg.readAllStandardError().toStdString();
            return {};
        }
        clips.push_back({recipe.format, path.toStdString(), recipe.video, recipe.lengthMs});
    }
    return clips;
}

}  // namespace

// The returned reference stays good once the set is made, as a filled list is not touched again.
// While it is empty, a call starts over in a new folder, and the old one is removed with whatever
// it held.
const std::vector<MediaClip>& MediaClips() {
    static std::unique_ptr<QTemporaryDir> folder;
    static std::vector<MediaClip> clips;
    if (clips.empty()) {
        folder = std::make_unique<QTemporaryDir>();
        if (!folder->isValid()) {
            ADD_FAILURE() << "no temporary folder for the test clips";
        } else {
            clips = MakeClips(folder->path());
        }
    }
    return clips;
}

namespace {

struct StillRecipe {
    const char* format;
    const char* extension;
    // Not passed to ffmpeg: it has to agree with args by hand, as one frame at a rate of 1/5 lasts
    // 5000 ms.
    long long lengthMs;
    std::vector<const char*> args;  // after the input
};

// The test picture; a slide shows it for 5 s as one frame.
const StillRecipe kStillRecipes[] = {
    {"png", "png", 0, {"-i", "testsrc=size=320x240", "-frames:v", "1"}},
    {"jpeg", "jpg", 0, {"-i", "testsrc=size=320x240", "-frames:v", "1"}},
    {"webp", "webp", 0, {"-i", "testsrc=size=320x240", "-frames:v", "1"}},
    {"bmp", "bmp", 0, {"-i", "testsrc=size=320x240", "-frames:v", "1"}},
    {"gif", "gif", 1000, {"-i", "testsrc=size=160x120:rate=10:duration=1"}},
    {"slide mkv",
     "mkv",
     5000,
     {"-i", "testsrc=size=320x240:rate=1/5", "-frames:v", "1", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-r", "1/5"}},
    {"slide mp4",
     "mp4",
     5000,
     {"-i", "testsrc=size=320x240:rate=1/5", "-frames:v", "1", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-r", "1/5"}},
};

std::vector<MediaClip> MakeStills(const QString& folder) {
    std::vector<MediaClip> stills;
    for (const StillRecipe& recipe : kStillRecipes) {
        const QString path = folder + "/still" + QString::number(stills.size()) + "." + recipe.extension;
        // "-f lavfi" stands last because it must come right before the "-i" that opens each
        // recipe's args.
        QStringList args{"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi"};
        for (const char* arg : recipe.args) args << arg;
        args << path;
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", args);
        if (!ffmpeg.waitForStarted(10000)) {
            ADD_FAILURE() << "the ffmpeg command is needed to make the test pictures and could not be started";
            return {};
        }
        ffmpeg.waitForFinished(60000);
        if (ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
            ADD_FAILURE() << "ffmpeg could not make " << path.toStdString() << ": "
                          << ffmpeg.readAllStandardError().toStdString();
            return {};
        }
        stills.push_back({recipe.format, path.toStdString(), true, recipe.lengthMs});
    }
    return stills;
}

}  // namespace

const MediaClip& Still(const std::string& format) {
    static std::unique_ptr<QTemporaryDir> folder;
    static std::vector<MediaClip> stills;
    if (stills.empty()) {
        folder = std::make_unique<QTemporaryDir>();
        if (!folder->isValid()) {
            ADD_FAILURE() << "no temporary folder for the test pictures";
        } else {
            stills = MakeStills(folder->path());
        }
    }
    for (const MediaClip& still : stills) {
        if (still.format == format) return still;
    }
    // The path names no file, so a test that carries on after the failure has nothing to open.
    static const MediaClip missing{format, "/nonexistent/still." + format, true, 0};
    ADD_FAILURE() << "no test picture of format " << format;
    return missing;
}

const MediaClip& Clip(const std::string& format) {
    for (const MediaClip& clip : MediaClips()) {
        if (clip.format == format) return clip;
    }
    static const MediaClip missing{format, "/nonexistent/clip." + format, false, 0};
    ADD_FAILURE() << "no test clip of format " << format;
    return missing;
}

namespace {

bool WindowSystemDraws() { return QGuiApplication::platformName() != "offscreen"; }

}  // namespace

// Returns null on the offscreen platform, so callers must check before using the window.
std::unique_ptr<QWidget> VideoWindow() {
    if (!WindowSystemDraws()) return nullptr;
    auto window = std::make_unique<QWidget>();
    window->resize(320, 240);
    ShowWhereDrawn(*window);
    return window;
}

// Returns after 10 s at the latest, exposed or not. The window handle is tested for null first,
// since a widget has none until its native window is made.
void ShowWhereDrawn(QWidget& window) {
    if (!WindowSystemDraws()) return;
    window.show();
    // Mapped and exposed before anything plays into it.
    ProcessEventsUntil([&] { return window.windowHandle() != nullptr && window.windowHandle()->isExposed(); }, 10000);
}

// Grabs from the screen rather than rendering the widget, so it sees what the video output drew
// there. Every fourth pixel each way is sampled, and one counts when its grey value is above 40,
// whatever its hue.
bool ShowsPicture(QWidget& window) {
    const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
    int coloured = 0;
    for (int y = 0; y < shot.height(); y += 4) {
        for (int x = 0; x < shot.width(); x += 4) {
            if (qGray(shot.pixel(x, y)) > 40) ++coloured;
        }
    }
    // More than a quarter of the samples must be bright: at 320x240 that is over 1200 of 80 x 60 =
    // 4800. An empty grab gives 0 > 0, so false.
    return coloured > (shot.width() / 4) * (shot.height() / 4) / 4;
}

}  // namespace kestrovane::test
