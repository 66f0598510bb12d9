// Files and folders given by name, on the command line or by a second start
// handed over: they become the playlist being played, from its first entry,
// at the end of the splash (whatever AutoPlay says) or at once when the splash
// is over, whatever panel is open (the builder with a list not saved asks
// first). They are not saved: the settings file and
// the saved playlists stay as they were until the user saves.

#include "app/kestrovane.h"
#include "platform/exceptions.h"
#include "platform/file_system_calls.h"
#include "platform/opened_files.h"
#include "platform/widgets/prompts.h"
#include "playback/play_sequence.h"
#include "playlist/panels.h"

namespace kestrovane {

namespace {

// The names a reading that does not answer was given, for its notice.
std::string NamesOf(const std::vector<std::string>& names) {
    std::string text;
    for (size_t i = 0; i < names.size() && i < 3; ++i) text += (i == 0 ? "" : ", ") + names[i];
    if (names.size() > 3) text += ", ...";
    return text;
}

}  // namespace

void TKestrovane::OpenFiles(const std::vector<std::string>& names) {
    if (names.empty()) return;
    if (openReads_ == nullptr) {
        openReads_ = new FileSystemCalls(this);
        openReads_->SetFailureHandler([this](const std::string& message) { Ask().ShowNotice(message); });
    }
    // Files given again before the last ones were read replace them.
    openReads_->Start(
        [names] { return ReadOpenedFiles(names); }, [this](OpenedFiles& opened) { PlayOpenedFiles(opened); },
        [this, names] {
            const bool several = names.size() > 1;
            throw Exception("Cannot open " + NamesOf(names) + ": " + DoesNotAnswer(several ? "they" : "it", several));
        });
}

void TKestrovane::PlayOpenedFiles(OpenedFiles& opened) {
    for (const std::string& refusal : opened.refused) Ask().ShowNotice(refusal);
    if (opened.entries.Count() == 0) return;
    // A list being built is the user's work: replaced only when they say so,
    // as a saved playlist is; the files wait for the answer.
    if (BuilderHoldsUnsavedList() &&
        Ask().AskYesNo(
            "Replace playlist?",
            "The playlist being built has not been saved.\nDo you want to replace it with the files given?") !=
            Prompts::Answer::Yes) {
        return;
    }
    sequence_->Stop();
    EditPlaylist(*this).Assign(std::move(opened.entries));
    S.PlayIndex = 0;
    // They take the place of what AutoPlay waited for.
    autoPlayAwaitsPlaylist_ = false;
    if (!S.MenuEnabled) {
        // The splash still runs: they play when it ends.
        S.PlayAtSplashEnd = true;
        sequence_->AwaitAutoPlay();
        return;
    }
    sequence_->Start();
}

}  // namespace kestrovane
