// The current list display: the playlist shown on the form with the entry
// that plays next highlighted; a pick there sets the entry that plays next.

#include <QAction>
#include <QMenu>

#include "app/kestrovane.h"
#include "platform/list_box.h"
#include "platform/screens.h"
#include "playback/media_player.h"
#include "playlist/panels.h"

namespace kestrovane {

void TKestrovane::DisplayCurrentList1Click() {
    if (S.Playing) {
        S.Playing = false;
        MediaPlayer1->Stop();
        MediaPlayer1->Close();
    }
    ListBox4->show();
    ListBox4->raise();  // above the video
    // The playlist as it is now, shown in place; every change of the
    // playlist goes through EditPlaylist, which gives the display its own
    // copy first.
    ListBox4->ShowItemsOf(S.Playlist);
    if (S.PlayIndex < S.Playlist.Count()) ListBox4->SetItemIndex(S.PlayIndex);
}

void TKestrovane::ListBox4Click() { S.PlayIndex = ListBox4->ItemIndex(); }

void TKestrovane::ListBox4ContextPopup() {
    // At the centre of the screen, wherever the click was.
    PopupMenu2->popup(ScreenCentre(*this));
}

// A hidden display keeps no rows: the next opening shows the playlist anew.
void TKestrovane::ClosePlayList1Click() {
    ListBox4->hide();
    ListBox4->Clear();
}

void TKestrovane::CloseListDisplay1Click() { ClosePlayList1Click(); }

void TKestrovane::ConnectListDisplayEvents() {
    // The letters are the form's play keys while the list is shown: they must
    // not also move the selection (and with it the entry that plays next).
    ListBox4->SetTypeAhead(false);
    // The list's own menu replaces the main menu's right click on it.
    ListBox4->setContextMenuPolicy(Qt::CustomContextMenu);
    On(ListBox4, &QWidget::customContextMenuRequested, &TKestrovane::ListBox4ContextPopup);
    On(ListBox4, &TListBox::Click, &TKestrovane::ListBox4Click);
    On(DisplayCurrentList1, &QAction::triggered, &TKestrovane::DisplayCurrentList1Click);
    On(CloseListDisplay1, &QAction::triggered, &TKestrovane::CloseListDisplay1Click);
    On(ClosePlayList1, &QAction::triggered, &TKestrovane::ClosePlayList1Click);
}

}  // namespace kestrovane
