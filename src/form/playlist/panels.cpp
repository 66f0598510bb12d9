#include "playlist/panels.h"

#include <QWidget>

#include "app/kestrovane.h"
#include "platform/exceptions.h"
#include "platform/file_system_calls.h"
#include "platform/paths.h"
#include "platform/widgets/list_box.h"
#include "playback/play_sequence.h"
#include "settings/settings_file.h"

namespace kestrovane {

namespace {

// Tells the form's watchers that a change is complete, also when the step
// that made it raises.
class HandledWhenDone {
public:
    explicit HandledWhenDone(TKestrovane& form) : form_(form) {}
    ~HandledWhenDone() { emit form_.Handled(); }
    HandledWhenDone(const HandledWhenDone&) = delete;
    HandledWhenDone& operator=(const HandledWhenDone&) = delete;

private:
    TKestrovane& form_;
};
}  // namespace

ShownListEditor EditPlaylist(TKestrovane& form) {
    ++form.State().PlaylistEdits;
    // The entry that follows the playing clip may change with the edit.
    form.Sequence().NextChanged();
    return ShownListEditor(form.State().Playlist, {form.ListBox1, form.ListBox3, form.ListBox4});
}

std::string ProposedPlaylistName(const SharedState& state) {
    // The counter counts the playlists found at start-up and the saves since;
    // a name of it may still be taken, and is then passed over.
    for (long long number = state.PlaylistCounter;; ++number) {
        std::string name = "PlayList" + std::to_string(number);
        if (state.HomeDir.empty() || !EntryExists(JoinPath(state.HomeDir, name + ".plt"))) return name;
    }
}

namespace {

// While the reading takes its time, the list shows "Reading ..." in place of
// its rows; then it shows the playlist again, in place.
void ShowReading(TListBox& list) {
    list.Clear();
    list.SetNotice(kReadingNotice);
}

void ShowPlaylistAgain(TListBox& list, const TStringList& playlist) {
    if (list.Notice().isEmpty()) return;  // it never stopped showing it
    list.SetNotice({});
    list.ShowItemsOf(playlist);
}

}  // namespace

void ReadPlaylist(TKestrovane& form, FileSystemCalls& reads, TListBox& list, const QWidget& panel,
                  const std::string& source, std::function<TStringList()> read,
                  std::function<void(PlaylistReading&)> replace) {
    const unsigned long long edits = form.State().PlaylistEdits;
    const bool answered = reads.Start(
        [read = std::move(read)] {
            PlaylistReading reading;
            try {
                reading.entries = read();
            } catch (const std::exception& error) {
                reading.error = error.what();
            }
            return reading;
        },
        [&form, &list, &panel, edits, replace = std::move(replace)](PlaylistReading& reading) {
            const bool late = !list.Notice().isEmpty();
            ShowPlaylistAgain(list, form.State().Playlist);
            reading.movedOn = late && (edits != form.State().PlaylistEdits || !panel.isVisible());
            // A late answer comes from the event loop, outside any handler:
            // the desktop's media controls learn of the change all the same.
            const HandledWhenDone handled(form);
            replace(reading);
        },
        [&form, &list, source] {
            ShowPlaylistAgain(list, form.State().Playlist);
            throw Exception(DoesNotAnswer(source));
        });
    if (!answered) ShowReading(list);
}

void SavePlaylist(FileSystemCalls& saves, TStringList entries, const std::string& path, std::function<void()> saved) {
    // The entries are a copy: the playlist may change while the save runs.
    saves.Start(
        [entries = std::move(entries), path] {
            std::string error;
            try {
                entries.SaveToFile(path);
            } catch (const std::exception& failure) {
                error = failure.what();
            }
            return error;
        },
        [saved = std::move(saved)](const std::string& error) {
            if (!error.empty()) throw Exception(error);
            if (saved) saved();
        },
        [path] {
            // Whatever the share does later, the file is the old one or the
            // new one, whole.
            throw Exception(DoesNotAnswer("The playlist " + path) + ": it may not have been saved");
        });
}

void ShowCentred(QWidget& panel, const QWidget& form) {
    const QRect outer = form.frameGeometry();
    panel.move((outer.width() - panel.width()) / 2, (outer.height() - panel.height()) / 2);
    panel.show();
    panel.raise();
}

void CloseAndPlay(TKestrovane& form, QWidget& panel) {
    panel.hide();
    // Entry 0 comes next; a clip that is playing goes on.
    form.Sequence().PlayFromFirst();
}

void ClosePanel(TKestrovane& form, QWidget& panel) {
    SharedState& S = form.State();
    panel.hide();
    if (S.PlayIndex >= S.Playlist.Count()) S.PlayIndex = 0;
}

void RememberPlaylist(TKestrovane& form, const std::string& path) {
    SharedState& S = form.State();
    S.Settings.Put(kCurrentPlaylistLine, path);
    SaveSettings(S.Settings, S.HomeDir);
}

}  // namespace kestrovane
