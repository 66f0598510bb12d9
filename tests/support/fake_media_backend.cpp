/*
 * Keeps the whole state of a pretend player in the Script shared with the test, where playing time
 * passes only through Run or FinishClip. A clip's end puts the next path under way, and a Load of
 * that same path takes it over at the position it has reached. Two steps are put off to the next
 * turn of the event loop, and holds_ and forgets_ cancel them when another call comes first.
 */
#include "support/fake_media_backend.h"

#include <algorithm>
#include <utility>

#include <QTimer>

namespace kestrovane::test {

// The check copies the path and the shared pointer and not the backend, so it can block on another
// thread even after the backend is gone.
std::function<void()> FakeMediaBackend::FileCheck(const std::string& absolutePath) const {
    return [checks = s_.checks, absolutePath] {
        std::unique_lock<std::mutex> lock(checks->mutex);
        checks->released.wait(lock, [&] { return checks->held.count(absolutePath) == 0; });
    };
}

void FakeMediaBackend::Load(const std::string& absolutePath) {
    s_.calls.push_back("Load " + absolutePath);
    holds_.Renew();
    forgets_.Renew();
    s_.next.clear();
    s_.opening.clear();
    if (!s_.underWay.empty() && absolutePath == s_.underWay) {
        // The next clip, changed to already: current as it stands, under way
        // until the event loop comes round, unless a play comes first.
        s_.loaded = std::exchange(s_.underWay, {});
        // loaded must already name the new clip here, since LengthMs looks it up: at 300 of 1000
        // it plays on, at 1000 of 1000 it does not.
        s_.position = std::exchange(s_.underWayPosition, 0);
        s_.playing = s_.position < LengthMs();
        s_.loads.push_back(absolutePath);
        s_.takenOver.push_back(absolutePath);
        // The hold is taken after the Renew above, so only a later call makes it stale.
        QTimer::singleShot(0, &pump_, [this, hold = holds_.Take()] {
            if (holds_.Stale(hold)) return;
            s_.playing = false;
            s_.position = 0;
        });
        ReportLoaded();
        return;
    }
    s_.underWay.clear();
    s_.underWayPosition = 0;
    s_.loaded.clear();
    s_.playing = false;
    s_.position = 0;
    if (s_.failing.count(absolutePath) > 0) {
        ReportLoaded("Cannot open " + absolutePath);
        return;
    }
    // Nothing is reported yet; another Load or an Unload clears opening, and FinishLoad then does
    // nothing.
    if (s_.slow.count(absolutePath) > 0) {
        s_.opening = absolutePath;
        return;
    }
    s_.loaded = absolutePath;
    s_.loads.push_back(absolutePath);
    ReportLoaded();
}

void FakeMediaBackend::FinishLoad() {
    if (s_.opening.empty()) return;
    s_.loaded = s_.opening;
    s_.loads.push_back(s_.opening);
    s_.opening.clear();
    ReportLoaded();
}

void FakeMediaBackend::SetNext(const std::string& absolutePath) {
    s_.prepared.push_back(absolutePath);
    s_.next = absolutePath;
    // Naming the clip under way again keeps it; any other path, the empty one included, drops it.
    if (absolutePath != s_.underWay) ForgetUnderWay();
}

void FakeMediaBackend::ForgetUnderWay() {
    s_.underWay.clear();
    s_.underWayPosition = 0;
}

void FakeMediaBackend::Unload() {
    s_.calls.push_back("Unload");
    holds_.Renew();
    s_.loaded.clear();
    s_.opening.clear();
    s_.playing = false;
    if (s_.underWay.empty()) return;
    // Put off so that a Load straight after the Unload can still take the clip over.
    QTimer::singleShot(0, &pump_, [this, forget = forgets_.Take()] {
        if (!forgets_.Stale(forget)) ForgetUnderWay();
    });
}

void FakeMediaBackend::Resume() {
    s_.calls.push_back("Resume");
    holds_.Renew();
    if (!Loaded()) return;
    s_.playing = true;
}

void FakeMediaBackend::Pause() {
    s_.calls.push_back("Pause");
    holds_.Renew();
    s_.next.clear();
    ForgetUnderWay();
    s_.playing = false;
}

long long FakeMediaBackend::LengthMs() const {
    const auto found = s_.lengths.find(s_.loaded);
    return found == s_.lengths.end() ? 1000 : found->second;
}

void FakeMediaBackend::Seek(long long ms) {
    s_.calls.push_back("Seek " + std::to_string(ms));
    holds_.Renew();
    s_.position = ms;
}

void FakeMediaBackend::FailClip(const std::string& cause) {
    const long long at = s_.position;
    s_.loaded.clear();
    s_.playing = false;
    ReportFailed(cause, at);
}

void FakeMediaBackend::FinishClip() {
    // A clip of one frame ends at 0, so its end shows in the report and not in the position.
    s_.position = s_.oneFrame.count(s_.loaded) > 0 ? 0 : LengthMs();
    s_.playing = false;
    // A next clip that cannot be played is not changed to: its Load tells
    // why.
    const std::string next = std::exchange(s_.next, {});
    if (!next.empty() && s_.failing.count(next) == 0) {
        s_.underWay = next;
        s_.underWayPosition = 0;
    }
    // Reported last, so that a Load made in answer finds the next clip already under way.
    ReportEnded();
}

void FakeMediaBackend::Run(long long ms) {
    s_.clockMs += ms;
    long long left = ms;
    if (s_.playing && Loaded()) {
        const long long rest = LengthMs() - s_.position;
        if (left < rest) {
            s_.position += left;
            left = 0;
        } else {
            // What is left over goes to the next clip: at 800 of 1000, Run(500) ends the clip and
            // moves the one under way to 300.
            left -= rest;
            FinishClip();
        }
    }
    if (!s_.underWay.empty()) {
        const auto found = s_.lengths.find(s_.underWay);
        const long long length = found == s_.lengths.end() ? 1000 : found->second;
        s_.underWayPosition = std::min(length, s_.underWayPosition + left);
    }
}

}  // namespace kestrovane::test
