#pragma once
// What the builder and chooser panels share: how a panel is shown on the form
// and the two ways it closes.

#include <functional>
#include <string>

#include "platform/text_list.h"
#include "platform/widgets/list_box.h"

class QWidget;

namespace kestrovane {

class FileSystemCalls;
class TKestrovane;
struct SharedState;

// Every change of the playlist goes through here. The builder's list, the
// chooser's list and the current list display show the playlist in place and
// follow each change at once, so a row always stands for the entry it shows
// and a click on it acts on that entry; nothing is copied, also with a
// million entries. Each counts as an edit (SharedState::PlaylistEdits).
ShownListEditor EditPlaylist(TKestrovane& form);

// The name proposed for a new playlist: "PlayList" and the playlist counter,
// or the next number up while a file of that name is in the start-up folder.
std::string ProposedPlaylistName(const SharedState& state);

// Reads the entries of a new playlist off the window's thread (they may lie
// on a mount that stops answering), so the window goes on living while they
// take their time; meanwhile list shows "Reading ..." in place of its rows.
// The playlist is not touched here: replace decides what the answer does,
// told whether the user has moved on (the playlist was edited or panel
// closed while the reading took its time); error is why the reading failed,
// empty when it did not. source names what is read ("The folder /x"), in the
// error of a reading that does not answer within the bound.
struct PlaylistReading {
    TStringList entries;
    std::string error;
    bool movedOn = false;
};
void ReadPlaylist(TKestrovane& form, FileSystemCalls& reads, TListBox& list, const QWidget& panel,
                  const std::string& source, std::function<TStringList()> read,
                  std::function<void(PlaylistReading&)> replace);

// Saves entries over the playlist file at path off the window's thread, as
// ReadPlaylist reads one: the file may lie on a mount that stops answering.
// A save that fails raises the save's error (at once when it answers within
// the grace, else through the lane's failure handler). One that does not
// answer within the bound is reported as not done; the file stays whole
// either way, as every save replaces it whole or not at all. saved, if
// given, runs once the file has been written.
void SavePlaylist(FileSystemCalls& saves, TStringList entries, const std::string& path,
                  std::function<void()> saved = {});

// Places panel at the centre of the form's outer window (in the form's own
// coordinates), shows it and puts it above its siblings, video included.
void ShowCentred(QWidget& panel, const QWidget& form);

// "Close and Play": hides panel and restarts the play position; plays the
// first entry unless a clip is already playing.
void CloseAndPlay(TKestrovane& form, QWidget& panel);

// "Close": hides panel and brings the play position back into the playlist.
void ClosePanel(TKestrovane& form, QWidget& panel);

// Makes path the playlist loaded at the next start: line 0 of the settings,
// saved at once.
void RememberPlaylist(TKestrovane& form, const std::string& path);

// Makes the builder's list and the form take dropped files.
void InstallDropTargets(TKestrovane& form);

}  // namespace kestrovane
