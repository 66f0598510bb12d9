#include "platform/widgets/list_box.h"

#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSize>

#include "platform/exceptions.h"
#include "platform/paths.h"

namespace kestrovane {

int ListRowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Rows().Count(); }

QVariant ListRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= Rows().Count()) return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        const std::string_view row = Rows().Strings(index.row());
        return QFile::decodeName(QByteArray(row.data(), static_cast<qsizetype>(row.size())));
    }
    if (role == Qt::SizeHintRole) return QSize(1, rowHeight_);
    return {};
}

void ListRowsModel::SetRows(const TStringList& rows) {
    beginResetModel();
    shared_ = nullptr;
    own_ = rows;
    endResetModel();
}

void ListRowsModel::ShareRows(const TStringList& rows) {
    beginResetModel();
    shared_ = &rows;
    own_.Clear();
    endResetModel();
}

void ListRowsModel::Detach() {
    if (shared_ == nullptr) return;
    // The same rows, now our own: nothing the view shows changes.
    own_ = *shared_;
    shared_ = nullptr;
}

void ListRowsModel::AddRow(std::string_view row) {
    Detach();
    beginInsertRows(QModelIndex(), own_.Count(), own_.Count());
    own_.Add(row);
    endInsertRows();
}

void ListRowsModel::DeleteRow(int row) {
    Detach();
    if (row < 0 || row >= own_.Count()) throw EStringListError(row);
    beginRemoveRows(QModelIndex(), row, row);
    own_.Delete(row);
    endRemoveRows();
}

void ListRowsModel::Clear() {
    beginResetModel();
    shared_ = nullptr;
    own_.Clear();
    endResetModel();
}

TListBox::TListBox(QWidget* parent) : QListView(parent), rows_(new ListRowsModel(this)) {
    setModel(rows_);
    // A press remembered on rows that have since been replaced is no click.
    connect(rows_, &QAbstractItemModel::modelReset, this, [this] { pressedRow_ = -1; });
    connect(rows_, &QAbstractItemModel::rowsRemoved, this, [this] { pressedRow_ = -1; });
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setTextElideMode(Qt::ElideMiddle);
}

void TListBox::SetItemHeight(int height) {
    rows_->SetRowHeight(height);
    doItemsLayout();
}

void TListBox::SetItems(const TStringList& rows) { rows_->SetRows(rows); }

void TListBox::ShowItemsOf(const TStringList& rows) { rows_->ShareRows(rows); }

void TListBox::AddItem(std::string_view row) { rows_->AddRow(row); }

void TListBox::DeleteItem(int row) { rows_->DeleteRow(row); }

void TListBox::Clear() { rows_->Clear(); }

int TListBox::ItemIndex() const {
    const QModelIndexList selected = selectionModel()->selectedRows();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void TListBox::SetItemIndex(int row) {
    if (row < 0 || row >= Count()) {
        selectionModel()->clearSelection();
        return;
    }
    const QModelIndex index = rows_->index(row);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    scrollTo(index);
}

void TListBox::keyboardSearch(const QString& search) {
    if (typeAhead_) QListView::keyboardSearch(search);
}

void TListBox::mousePressEvent(QMouseEvent* event) {
    // Only the left button selects; a right click leaves the selection alone.
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    pressedRow_ = indexAt(event->position().toPoint()).row();
    QListView::mousePressEvent(event);
}

void TListBox::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    QListView::mouseReleaseEvent(event);
    // A press on a row selects it; dragging moves the selection along. The
    // click reports the row selected when the button comes up.
    const bool pressedOnRow = pressedRow_ >= 0;
    pressedRow_ = -1;
    if (pressedOnRow && ItemIndex() >= 0) emit Click();
}

void TListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click is a click of its own.
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    pressedRow_ = indexAt(event->position().toPoint()).row();
    QListView::mouseDoubleClickEvent(event);
}

void TListBox::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (!plain || (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Space)) {
        // Moves (and type-ahead) go to the view: they move the highlight only.
        QListView::keyPressEvent(event);
        return;
    }
    // Enter or Space acts on the highlighted row as a click does; with no row
    // selected, on the row the keyboard stands on.
    event->accept();
    if (ItemIndex() < 0 && currentIndex().isValid()) SetItemIndex(currentIndex().row());
    if (ItemIndex() >= 0) emit Click();
}

// ---- edits of shown rows ----

// Announces a change that may replace every row, also when it fails half way.
class ShownListEditor::Reset {
public:
    explicit Reset(const std::vector<ListRowsModel*>& shown) : shown_(shown) {
        for (ListRowsModel* model : shown_) model->BeginReset();
    }
    ~Reset() {
        for (ListRowsModel* model : shown_) model->EndReset();
    }
    Reset(const Reset&) = delete;
    Reset& operator=(const Reset&) = delete;

private:
    const std::vector<ListRowsModel*>& shown_;
};

ShownListEditor::ShownListEditor(TStringList& list, std::initializer_list<TListBox*> boxes) : list_(list) {
    for (TListBox* box : boxes) {
        if (box != nullptr && box->Shows(list)) shown_.push_back(&box->RowsModel());
    }
}

void ShownListEditor::Add(std::string_view text) {
    for (ListRowsModel* model : shown_) model->BeginAppend();
    list_.Add(text);
    for (ListRowsModel* model : shown_) model->EndAppend();
}

void ShownListEditor::Delete(int index) {
    if (index < 0 || index >= list_.Count()) throw EStringListError(index);
    for (ListRowsModel* model : shown_) model->BeginRemove(index);
    list_.Delete(index);
    for (ListRowsModel* model : shown_) model->EndRemove();
}

void ShownListEditor::Clear() {
    const Reset reset(shown_);
    list_.Clear();
}

void ShownListEditor::Assign(TStringList&& rows) {
    const Reset reset(shown_);
    list_ = std::move(rows);
}

void ShownListEditor::LoadFromFile(const std::string& path) {
    const Reset reset(shown_);
    list_.LoadFromFile(path);
}

}  // namespace kestrovane

namespace kestrovane {

void TListBox::SetNotice(const QString& notice) {
    if (notice == notice_) return;
    notice_ = notice;
    viewport()->update();
}

void TListBox::paintEvent(QPaintEvent* event) {
    QListView::paintEvent(event);
    if (notice_.isEmpty() || Count() > 0) return;
    // In the place of the first row, in the colour of disabled text.
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    const int height = fontMetrics().height() + 4;
    painter.drawText(QRect(4, 0, viewport()->width() - 8, height), Qt::AlignLeft | Qt::AlignVCenter, notice_);
}

}  // namespace kestrovane
