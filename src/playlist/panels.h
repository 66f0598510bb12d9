#pragma once
// What the builder and chooser panels share: how a panel is shown on the form
// and the two ways it closes.

#include <string>

#include "platform/list_box.h"

class QWidget;

namespace kestrovane {

class TKestrovane;
struct SharedState;

// Every change of the playlist goes through here. The builder's list, the
// chooser's list and the current list display show the playlist in place and
// follow each change at once, so a row always stands for the entry it shows
// and a click on it acts on that entry; nothing is copied, also with a
// million entries.
ShownListEditor EditPlaylist(TKestrovane& form);
// Counts the edits of the playlist: a reading that answers after an edit
// would replace a newer playlist, and is dropped.
unsigned long long PlaylistEdits();

// The name proposed for a new playlist: "PlayList" and the playlist counter,
// or the next number up while a file of that name is in the start-up folder.
std::string ProposedPlaylistName(const SharedState& state);

// A list whose rows are being read shows "Reading ..." in their place until
// the reading answers; then it shows the playlist again, in place.
void ShowReading(TListBox& list);
void ShowPlaylistAgain(TListBox& list, const TStringList& playlist);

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
