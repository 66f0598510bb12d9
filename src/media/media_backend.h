#pragma once
// What the media player needs of a media engine: two clips, each loaded from
// one local file.
//
//   the current clip  the one the player drives: Load makes a file the
//                     current clip; Resume, Pause, Seek and Unload act on
//                     it; each of its plays ends once, reported through the
//                     ended callback.
//   the next clip     the file that the sequence says comes after it
//                     (SetNext), so that the engine can be ready with it
//                     the moment the current one plays to its end.
//
// The program uses libmpv (MpvBackend); logic tests use a scripted fake.
// Both play the change from one to the other, and one contract test holds
// them to the same cases.

#include <chrono>
#include <functional>
#include <string>

class QRect;
class QWidget;

namespace kestrovane {

class MediaBackend {
public:
    virtual ~MediaBackend() = default;

    // The check of absolutePath that comes before Load: it raises
    // EMCIDeviceError naming the file and the cause when the file is not one
    // regular local file that can be read. The player runs it off the
    // window's thread (the file may lie on a mount that stops answering), so
    // the callable stands alone and may outlive the backend.
    virtual std::function<void()> FileCheck(const std::string& absolutePath) const = 0;
    // Makes absolutePath (a regular file, checked) the current clip,
    // replacing the one before, and returns at once: the window never waits
    // on the engine. How it went is reported through the loaded callback,
    // before Load returns or later from the event loop: empty when the clip
    // has loaded, else why not, in plain words naming the file (nothing is
    // current then). An Unload before then withdraws the load, and nothing
    // is reported. The clip stands paused at its start; but one that
    // follows a clip which played to its end (the next clip, which the
    // engine has changed to already and makes current as it stands, opened
    // once; or a file loaded while the last clip still sounds out) plays on
    // if Resume comes before the event loop does, with no gap, and stands
    // paused at its start otherwise.
    virtual void Load(const std::string& absolutePath) = 0;
    // The next clip: the file that comes once the current clip has played to
    // its end (absolute, checked as for Load); empty: none. The engine may
    // open it ahead and change to it by itself as the current clip ends, so
    // that the two follow each other with no gap: the current clip's end is
    // reported as ever, and it stands at its end, the next clip under way,
    // until the Load of that same file makes it current. A SetNext of
    // another file, the Load of another file, Pause, or an Unload that no
    // such Load follows before the event loop comes round forget it (and
    // silence it, if it was under way).
    virtual void SetNext(const std::string& absolutePath) { (void)absolutePath; }
    // Unloads the current clip, if any, or withdraws the load under way.
    virtual void Unload() = 0;
    virtual bool Loaded() const = 0;
    virtual bool HasVideo() const = 0;

    // Starts or continues playing from the current position.
    virtual void Resume() = 0;
    // Pauses where the clip is.
    virtual void Pause() = 0;
    // The loudness of every clip from its first sample on, the one loaded
    // and those to come: 0 (silent) to 100 (as the file has it).
    virtual void SetVolume(int percent) = 0;

    virtual long long PositionMs() const = 0;
    // A picture (one image, no sound) has the still time for its length.
    virtual long long LengthMs() const = 0;
    // True while the clip stands at its end (it stays loaded there).
    virtual bool AtEnd() const = 0;
    // The loaded clip's title from its tags; empty when it has none.
    virtual std::string Title() const { return {}; }
    // Seeks to ms: from now on the clip stands there (its position says so
    // at once), and a Resume plays from there.
    virtual void Seek(long long ms) = 0;

    // How long a picture (PNG, JPEG, ...) stays on the screen when played:
    // from the next play on.
    virtual void SetStillTime(long long ms) { (void)ms; }
    // The clock a play's time on the screen is told by: the steady clock;
    // a scripted engine keeps time of its own.
    virtual std::chrono::steady_clock::time_point Now() const { return std::chrono::steady_clock::now(); }

    // The window that video is drawn into, and where inside it, in the
    // window's own coordinates. Video shows only while a clip with video is
    // loaded; input goes to the window, never to the video.
    virtual void SetVideoHost(QWidget* host) = 0;
    virtual void SetVideoRect(const QRect& rect) = 0;

    // Called from the event loop, never from inside a call into the backend,
    // when a playing clip stops by itself: it reached its end, or it failed.
    // Also called when Resume finds nothing left to play.
    void SetEndedCallback(std::function<void()> callback) { ended_ = std::move(callback); }
    // How each Load went (see Load).
    void SetLoadedCallback(std::function<void(const std::string& error)> callback) { loaded_ = std::move(callback); }
    // Something the user should know that is no failure of a clip (the
    // sound output is missing), in plain words; told once, from the event
    // loop.
    void SetNoticeCallback(std::function<void(const std::string& text)> callback) { notice_ = std::move(callback); }

    // For the end being reported: why the clip failed, in plain words (empty
    // when it did not fail), and where it stood last before it failed (ms).
    const std::string& Failure() const { return failure_; }
    long long FailedAtMs() const { return failedAtMs_; }

protected:
    void ReportLoaded(const std::string& error = {}) {
        if (loaded_) loaded_(error);
    }
    void ReportNotice(const std::string& text) {
        if (notice_) notice_(text);
    }
    void ReportEnded() {
        failure_.clear();
        failedAtMs_ = 0;
        if (ended_) ended_();
    }
    // A playing clip failed and went away.
    void ReportFailed(const std::string& cause, long long lastPositionMs) {
        failure_ = cause;
        failedAtMs_ = lastPositionMs;
        if (ended_) ended_();
        failure_.clear();
        failedAtMs_ = 0;
    }

private:
    std::function<void()> ended_;
    std::function<void(const std::string&)> loaded_;
    std::function<void(const std::string&)> notice_;
    std::string failure_;
    long long failedAtMs_ = 0;
};

}  // namespace kestrovane
