// The current list display: the playlist shown on the form with the entry
// that plays next highlighted; a pick there sets the entry that plays next.

#include <QAction>
#include <QMenu>

#include "app/kestrovane.h"
#include "media/media_player.h"
#include "platform/widgets/list_box.h"
#include "platform/widgets/screens.h"
#include "playback/play_sequence.h"
#include "playlist/panels.h"

namespace kestrovane {

void TKestrovane::DisplayCurrentList1Click() {
    sequence_->Stop();
    ListBox4->show();
    ListBox4->raise();  // above the video
    // The playlist shown in place; every change of the playlist goes through
    // EditPlaylist, which the display follows while it is shown.
    ListBox4->ShowItemsOf(S.Playlist);
    if (S.PlayIndex < S.Playlist.Count()) ListBox4->SetItemIndex(S.PlayIndex);
}

void TKestrovane::ListBox4Click() { sequence_->Pick(ListBox4->ItemIndex()); }

void TKestrovane::ListBox4ContextPopup() {
    // At the centre of the screen, wherever the click was.
    PopupMenu2->popup(PopupAtScreenCentre(*this));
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
    // When the playlist changes under the display, the highlight goes back to
    // the entry that plays next.
    const auto highlightNext = [this] {
        if (ListBox4->isVisible()) ListBox4->SetItemIndex(S.PlayIndex < S.Playlist.Count() ? S.PlayIndex : -1);
    };
    ListRowsModel* rows = &ListBox4->RowsModel();
    connect(rows, &QAbstractItemModel::rowsInserted, this, highlightNext);
    connect(rows, &QAbstractItemModel::rowsRemoved, this, highlightNext);
    connect(rows, &QAbstractItemModel::modelReset, this, highlightNext);
    On(DisplayCurrentList1, &QAction::triggered, &TKestrovane::DisplayCurrentList1Click);
    On(CloseListDisplay1, &QAction::triggered, &TKestrovane::CloseListDisplay1Click);
    On(ClosePlayList1, &QAction::triggered, &TKestrovane::ClosePlayList1Click);
}

}  // namespace kestrovane
