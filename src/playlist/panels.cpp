/*
 * Hands out the playlist for editing, and shows and closes the panels. Each call for an edit is
 * counted, so a slow folder reading can tell that the playlist changed meanwhile. An edit leaves
 * the play position alone; closing a panel puts it right.
 */
#include "playlist/panels.h"

#include <QWidget>

#include "app/kestrovane.h"
#include "platform/list_box.h"
#include "settings/settings_file.h"

namespace kestrovane {

namespace {
unsigned long long playlistEdits = 0;
}  // namespace

unsigned long long PlaylistEdits() { return playlistEdits; }

TStringList& EditPlaylist(TKestrovane& form) {
    ++playlistEdits;
    form.ListBox4->DetachItems();
    return form.State().Playlist;
}

void ShowCentred(QWidget& panel, const QWidget& form) {
    const QRect outer = form.frameGeometry();
    // Sizes only: 800 outside and a 300 panel give 250; a larger panel starts at a negative
    // offset.
    panel.move((outer.width() - panel.width()) / 2, (outer.height() - panel.height()) / 2);
    panel.show();
    panel.raise();
}

void CloseAndPlay(TKestrovane& form, QWidget& panel) {
    SharedState& S = form.State();
    panel.hide();
    S.PlayIndex = 0;
    if (S.Playing) return;  // the playing clip goes on; entry 0 comes next
    if (S.Playlist.Count() > 0) form.PlayNext();
}

void ClosePanel(TKestrovane& form, QWidget& panel) {
    SharedState& S = form.State();
    panel.hide();
    // With three entries, 2 stays and 3 becomes 0; an empty playlist also gives 0.
    if (S.PlayIndex >= S.Playlist.Count()) S.PlayIndex = 0;
}

void RememberPlaylist(TKestrovane& form, const std::string& path) {
    SharedState& S = form.State();
    S.Settings.Put(kCurrentPlaylistLine, path);
    SaveSettings(S);
}

}  // namespace kestrovane
