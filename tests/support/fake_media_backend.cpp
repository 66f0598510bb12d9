#include "support/fake_media_backend.h"

namespace kestrovane::test {

std::function<void()> FakeMediaBackend::FileCheck(const std::string& absolutePath) const {
    return [checks = s_.checks, absolutePath] {
        std::unique_lock<std::mutex> lock(checks->mutex);
        checks->released.wait(lock, [&] { return checks->held.count(absolutePath) == 0; });
    };
}

void FakeMediaBackend::Load(const std::string& absolutePath) {
    s_.calls.push_back("Load " + absolutePath);
    s_.next.clear();
    s_.loaded.clear();
    s_.playing = false;
    s_.position = 0;
    s_.opening.clear();
    if (s_.failing.count(absolutePath) > 0) {
        ReportLoaded("Cannot open " + absolutePath);
        return;
    }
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

void FakeMediaBackend::PrepareNext(const std::string& absolutePath) {
    s_.prepared.push_back(absolutePath);
    s_.next = absolutePath;
}

void FakeMediaBackend::Unload() {
    s_.calls.push_back("Unload");
    s_.loaded.clear();
    s_.opening.clear();
    s_.playing = false;
}

void FakeMediaBackend::Resume() {
    s_.calls.push_back("Resume");
    s_.playing = true;
}

void FakeMediaBackend::Pause() {
    s_.calls.push_back("Pause");
    s_.next.clear();
    s_.playing = false;
}

long long FakeMediaBackend::LengthMs() const {
    const auto found = s_.lengths.find(s_.loaded);
    return found == s_.lengths.end() ? 1000 : found->second;
}

void FakeMediaBackend::Seek(long long ms) {
    s_.calls.push_back("Seek " + std::to_string(ms));
    s_.position = ms;
}

void FakeMediaBackend::FailClip(const std::string& cause) {
    const long long at = s_.position;
    s_.loaded.clear();
    s_.playing = false;
    ReportFailed(cause, at);
}

void FakeMediaBackend::FinishClip() {
    s_.position = s_.oneFrame.count(s_.loaded) > 0 ? 0 : LengthMs();
    s_.playing = false;
    ReportEnded();
}

}  // namespace kestrovane::test
