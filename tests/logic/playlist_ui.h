#pragma once
// Driving the playlist controls as a user does: clicks on list rows, keys.

#include <QApplication>
#include <QTest>
#include <string>
#include <vector>

#include "platform/text_list.h"
#include "platform/widgets/list_box.h"

namespace kestrovane::test {

// A left click on a row of list, scrolled into view first.
inline void ClickRow(TListBox& list, int row, Qt::MouseButton button = Qt::LeftButton) {
    const QModelIndex index = list.model()->index(row, 0);
    list.scrollTo(index);
    QTest::mouseClick(list.viewport(), button, {}, list.visualRect(index).center());
}

inline void DoubleClickRow(TListBox& list, int row) {
    const QModelIndex index = list.model()->index(row, 0);
    list.scrollTo(index);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(index).center());
}

inline std::vector<std::string> Lines(const TStringList& list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list.Count(); ++i) lines.push_back(list.Get(i));
    return lines;
}

inline std::vector<std::string> Rows(const TListBox& list) { return Lines(list.Items()); }

// Shows the form as the active window so that typed keys reach its focused
// control the way they do on a desktop.
inline bool ShowActive(QWidget& form) {
    form.show();
    QApplication::setActiveWindow(&form);
    return QTest::qWaitForWindowActive(&form);
}

}  // namespace kestrovane::test
