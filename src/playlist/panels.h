#pragma once
// What the builder and chooser panels share: how a panel is shown on the form
// and the two ways it closes.

#include <string>

class QWidget;

namespace kestrovane {

class TKestrovane;
class TStringList;

// The playlist, about to be changed. The current list display shows the
// playlist in place rather than copying a million entries when it opens; it
// takes its own copy here, before the change, so it keeps showing the list
// as it was when opened.
TStringList& EditPlaylist(TKestrovane& form);
// Counts the edits of the playlist: a reading that answers after an edit
// would replace a newer playlist, and is dropped.
unsigned long long PlaylistEdits();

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

}  // namespace kestrovane
