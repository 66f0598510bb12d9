#pragma once
// A list box whose click event is raised for every left click on a row (the
// selected row too) and for Enter or Space on the highlighted row, never when
// the program sets the selection. The keyboard's moves (arrows, Page Up/Down,
// Home/End, type-ahead) only move the highlight: a key that slips never acts
// on a row. A right click does not move the selection. Rows are byte strings
// held in a model with uniform row heights, so a million rows open and scroll
// at once.

#include <QAbstractListModel>
#include <QListView>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text_list.h"

namespace kestrovane {

class ListRowsModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit ListRowsModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void SetRowHeight(int height) { rowHeight_ = height; }
    // Takes a copy of rows.
    void SetRows(const TStringList& rows);
    // Shows rows where they are, without copying them, until other rows are
    // set; every change of them is announced (ShownListEditor).
    void ShareRows(const TStringList& rows);
    bool Shows(const TStringList& rows) const { return shared_ == &rows; }
    // The announcements around a change of shared rows, as Qt's views need
    // them: before the rows change and after.
    void BeginAppend() { beginInsertRows(QModelIndex(), Rows().Count(), Rows().Count()); }
    void EndAppend() { endInsertRows(); }
    void BeginRemove(int row) { beginRemoveRows(QModelIndex(), row, row); }
    void EndRemove() { endRemoveRows(); }
    void BeginReset() { beginResetModel(); }
    void EndReset() { endResetModel(); }
    void AddRow(std::string_view row);
    void DeleteRow(int row);  // EStringListError outside the rows
    void Clear();
    const TStringList& Rows() const { return shared_ != nullptr ? *shared_ : own_; }

private:
    // Takes its own copy of shared rows (nothing when it has its own).
    void Detach();

    TStringList own_;
    const TStringList* shared_ = nullptr;
    int rowHeight_ = 16;
};

class TListBox : public QListView {
    Q_OBJECT

public:
    explicit TListBox(QWidget* parent = nullptr);

    // Row height in pixels (ItemHeight).
    void SetItemHeight(int height);

    int Count() const { return rows_->rowCount(); }
    std::string Item(int row) const { return rows_->Rows().Get(row); }
    const TStringList& Items() const { return rows_->Rows(); }
    // Replaces all rows with a copy of rows; the selection is cleared.
    void SetItems(const TStringList& rows);
    // The same without the copy: rows are shown where they are, and follow
    // every change made through a ShownListEditor, until other rows are set
    // (SetItems, AddItem, DeleteItem, Clear). A million rows open at once
    // this way.
    void ShowItemsOf(const TStringList& rows);
    bool Shows(const TStringList& rows) const { return rows_->Shows(rows); }
    ListRowsModel& RowsModel() { return *rows_; }
    void AddItem(std::string_view row);
    // Removes a row; EStringListError outside the rows, nothing removed.
    void DeleteItem(int row);
    void Clear();

    // The selected row, -1 when none.
    int ItemIndex() const;
    // Selects row (and scrolls it into view) without raising the click event;
    // -1 clears the selection.
    void SetItemIndex(int row);

    // A greyed line shown in the place of the rows while there are none (a
    // list that is still being read says so); empty for none.
    void SetNotice(const QString& notice);
    const QString& Notice() const { return notice_; }

    // Whether typing a letter selects the next row that begins with it (on by
    // default). A list shown while letters are the form's play keys turns it
    // off, so a key never both plays and moves the selection.
    void SetTypeAhead(bool on) { typeAhead_ = on; }
    void keyboardSearch(const QString& search) override;

signals:
    // OnClick.
    void Click();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    ListRowsModel* rows_;
    QString notice_;
    int pressedRow_ = -1;
    bool typeAhead_ = true;
};

// Changes a text list that list boxes show in place and keeps every box that
// shows it in step: each change is announced to them before and after it is
// made, so that no box ever shows rows that are not the list's, and nothing
// is copied. Boxes that show other rows are left alone.
class ShownListEditor {
public:
    ShownListEditor(TStringList& list, std::initializer_list<TListBox*> boxes);

    void Add(std::string_view text);
    // EStringListError outside the list; nothing changes then.
    void Delete(int index);
    void Clear();
    void Assign(TStringList&& rows);
    // As TStringList::LoadFromFile; the boxes follow also when it fails.
    void LoadFromFile(const std::string& path);

private:
    class Reset;

    TStringList& list_;
    std::vector<ListRowsModel*> shown_;
};

}  // namespace kestrovane
