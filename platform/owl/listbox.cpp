/*
 * Backs the list box and combo box controls with QListWidget and QComboBox, answering with LB_ERR
 * or CB_ERR while the widget is missing or an index is out of range. Changes made through these
 * calls block the widgets' signals, so filling or selecting from code raises no notifications.
 * Sorting is done here by inserting at a position found case-insensitively instead of sorting the
 * Qt widget. Transfer fills a control from, or reads it into, a data object holding strings, item
 * data and selection, keeping the selection on the right rows as sorted insertions move them.
 */
#include "platform/owl/listbox.h"

#include <QComboBox>
#include <QListWidget>
#include <QSignalBlocker>

namespace owl {

using namespace win32;

namespace {

// Item data is stored as a qlonglong under this role and read back as LPARAM.
constexpr int kItemDataRole = Qt::UserRole;

// Where a string goes in a sorted list: after every string that does not
// compare greater, case-insensitively.
template <class CountFn, class TextFn>
int SortedPosition(const QString& text, CountFn count, TextFn textAt) {
    // A linear scan from the start. Example: inserting "b" into "A", "B", "c" stops at "c", so it
    // lands at 2 after the equal "B".
    int n = count();
    int position = 0;
    while (position < n && QString::compare(textAt(position), text, Qt::CaseInsensitive) <= 0)
        ++position;
    return position;
}

}  // namespace

TListBox::TListBox(TWindow* parent, int id, int x, int y, int w, int h, TModule* module)
    : TControl(parent, id, nullptr, x, y, w, h, TControlKind::ListBox, module) {
    // Only the constructor with coordinates sets LBS_NOTIFY; one made from a resource keeps its
    // resource style.
    ControlStyle |= LBS_NOTIFY;
    EnableTransfer();
}

TListBox::TListBox(TWindow* parent, int resourceId, TModule* module)
    : TControl(parent, resourceId, TControlKind::ListBox, module) {
    EnableTransfer();
}

void TListBox::SetSorted(bool sorted) {
    // Only strings added later are placed by sort order; the rows already there are not reordered.
    if (sorted)
        ControlStyle |= LBS_SORT;
    else
        ControlStyle &= ~LBS_SORT;
}

void TListBox::SetupControl() {}

int TListBox::AddString(const std::string& text) {
    auto* list = qobject_cast<QListWidget*>(Widget);
    if (!list)
        return LB_ERR;
    QString value = QString::fromStdString(text);
    // Unsorted lists append; the index returned is where the string went.
    int index = list->count();
    if (ControlStyle & LBS_SORT) {
        index = SortedPosition(
            value, [list] { return list->count(); },
            [list](int i) { return list->item(i)->text(); });
    }
    QSignalBlocker quiet(list);
    list->insertItem(index, value);
    return index;
}

int TListBox::InsertString(const std::string& text, int index) {
    auto* list = qobject_cast<QListWidget*>(Widget);
    if (!list)
        return LB_ERR;
    // Any index outside 0 to count, -1 included, appends.
    if (index < 0 || index > list->count())
        index = list->count();
    QSignalBlocker quiet(list);
    list->insertItem(index, QString::fromStdString(text));
    return index;
}

int TListBox::DeleteString(int index) {
    auto* list = qobject_cast<QListWidget*>(Widget);
    if (!list || index < 0 || index >= list->count())
        return LB_ERR;
    QSignalBlocker quiet(list);
    delete list->takeItem(index);
    // On success returns how many strings are left.
    return list->count();
}

void TListBox::ClearList() {
    if (auto* list = qobject_cast<QListWidget*>(Widget)) {
        QSignalBlocker quiet(list);
        list->clear();
    }
}

int TListBox::GetCount() const {
    auto* list = qobject_cast<QListWidget*>(Widget);
    return list ? list->count() : LB_ERR;
}

std::string TListBox::GetString(int index) const {
    auto* list = qobject_cast<QListWidget*>(Widget);
    if (!list || index < 0 || index >= list->count())
        return std::string();
    return list->item(index)->text().toStdString();
}

int TListBox::GetStringLen(int index) const {
    auto* list = qobject_cast<QListWidget*>(Widget);
    if (!list || index < 0 || index >= list->count())
        return LB_ERR;
    // The length in bytes of the string's UTF-8 form, not in characters.
    return int(GetString(index).size());
}

int TListBox::FindString(const std::string& prefix, int startIndex) const {
    auto* list = qobject_cast<QListWidget*>(Widget);
    if (!list)
        return LB_ERR;
    QString value = QString::fromStdString(prefix);
    int n = list->count();
    for (int step = 1; step <= n; ++step) {
        // The search starts at the row after startIndex and wraps around once, so -1 starts at row
        // 0. Example with 3 rows and startIndex 1: rows 2, 0, 1. An empty list skips the loop and
        // gives LB_ERR.
        int i = (startIndex + step) % n;
        // C++ remainder keeps the sign of a negative startIndex: -5 with 3 rows gives -1, and
        // adding 3 makes it row 2.
        if (i < 0)
            i += n;
        if (list->item(i)->text().startsWith(value, Qt::CaseInsensitive))
            return i;
    }
    return LB_ERR;
}

// Same wrap-around order as FindString, but the whole text has to match, ignoring case.
int TListBox::FindExactString(const std::string& text, int startIndex) const {
    auto* list = qobject_cast<QListWidget*>(Widget);
    if (!list)
        return LB_ERR;
    QString value = QString::fromStdString(text);
    int n = list->count();
    for (int step = 1; step <= n; ++step) {
        int i = (startIndex + step) % n;
        if (i < 0)
            i += n;
        if (QString::compare(list->item(i)->text(), value, Qt::CaseInsensitive) == 0)
            return i;
    }
    return LB_ERR;
}

int TListBox::GetSelIndex() const {
    auto* list = qobject_cast<QListWidget*>(Widget);
    if (!list)
        return LB_ERR;
    int row = list->currentRow();
    // A current row that is not selected counts as no selection.
    return row >= 0 && list->item(row)->isSelected() ? row : LB_ERR;
}

int TListBox::SetSelIndex(int index) {
    auto* list = qobject_cast<QListWidget*>(Widget);
    if (!list)
        return LB_ERR;
    QSignalBlocker quiet(list);
    if (index < 0 || index >= list->count()) {
        list->clearSelection();
        list->setCurrentRow(-1);
        // -1 clears the selection and returns 0; any other index out of range clears it too and
        // returns LB_ERR.
        return index == -1 ? 0 : LB_ERR;
    }
    list->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
    return index;
}

std::string TListBox::GetSelString() const {
    return GetString(GetSelIndex());
}

int TListBox::SetSelString(const std::string& prefix, int startIndex) {
    int index = FindString(prefix, startIndex);
    // The first matching string after startIndex, by prefix and ignoring case, is selected; with
    // no match the selection is left as it was.
    return index == LB_ERR ? LB_ERR : SetSelIndex(index);
}

LPARAM TListBox::GetItemData(int index) const {
    auto* list = qobject_cast<QListWidget*>(Widget);
    if (!list || index < 0 || index >= list->count())
        return LB_ERR;
    // A missing item gives LB_ERR, which cannot be told apart from item data equal to LB_ERR.
    return LPARAM(list->item(index)->data(kItemDataRole).toLongLong());
}

int TListBox::SetItemData(int index, LPARAM itemData) {
    auto* list = qobject_cast<QListWidget*>(Widget);
    if (!list || index < 0 || index >= list->count())
        return LB_ERR;
    list->item(index)->setData(kItemDataRole, qlonglong(itemData));
    return 0;
}

UINT TListBox::Transfer(void* buffer, TTransferDirection direction) {
    // A null buffer transfers nothing and returns 0.
    return buffer ? Transfer(*static_cast<TListBoxData*>(buffer), direction) : 0;
}

UINT TListBox::Transfer(TListBoxData& data, TTransferDirection direction) {
    auto* list = qobject_cast<QListWidget*>(Widget);
    if (!list)
        return 0;
    QSignalBlocker quiet(list);
    if (direction == tdSetData) {
        // The control is refilled from scratch; any string it held before is dropped.
        ClearList();
        const auto& strings = data.GetStrings();
        const auto& datas = data.GetItemDatas();
        const auto& selected = data.GetSelIndices();
        std::vector<int> rowsToSelect;
        for (size_t i = 0; i < strings.size(); ++i) {
            int row = AddString(strings[i]);
            // Strings with no matching item data get 0.
            SetItemData(row, i < datas.size() ? datas[i] : 0);
            // Later insertions in a sorted list shift the rows chosen so far.
            for (int& chosen : rowsToSelect) {
                // Example in a sorted list: "b" goes in at row 0 and is selected, then "a" also
                // goes in at row 0, which moves the chosen row to 1.
                if (chosen >= row)
                    ++chosen;
            }
            // Selection is by position in the data, mapped to the row where that string went.
            if (std::find(selected.begin(), selected.end(), int(i)) != selected.end())
                rowsToSelect.push_back(row);
        }
        list->clearSelection();
        list->setCurrentRow(-1);
        for (int row : rowsToSelect) {
            // In single selection mode each row replaces the one before, so the last selected
            // string wins; other modes add each row.
            list->setCurrentRow(row, list->selectionMode() == QAbstractItemView::SingleSelection
                                         ? QItemSelectionModel::ClearAndSelect
                                         : QItemSelectionModel::Select);
        }
    } else if (direction == tdGetData) {
        data.Clear();
        for (int i = 0; i < list->count(); ++i) {
            QListWidgetItem* item = list->item(i);
            // Reads every row in order with its data and whether it is selected.
            data.AddStringItem(item->text().toStdString(),
                               LPARAM(item->data(kItemDataRole).toLongLong()), item->isSelected());
        }
    }
    return 1;
}

TComboBox::TComboBox(TWindow* parent, int id, int x, int y, int w, int h, DWORD style,
                     unsigned textLimit, TModule* module)
    : TControl(parent, id, nullptr, x, y, w, h, TControlKind::ComboBox, module) {
    // The style bits asked for are added to the control's style, CBS_SORT among them.
    ControlStyle |= style;
    // Kept as an int.
    TextLimit = int(textLimit);
    EnableTransfer();
}

TComboBox::TComboBox(TWindow* parent, int resourceId, unsigned textLimit, TModule* module)
    : TControl(parent, resourceId, TControlKind::ComboBox, module) {
    TextLimit = int(textLimit);
    EnableTransfer();
}

int TComboBox::AddString(const std::string& text) {
    auto* combo = qobject_cast<QComboBox*>(Widget);
    if (!combo)
        return CB_ERR;
    QString value = QString::fromStdString(text);
    int index = combo->count();
    // Sorted or not, the string goes in through InsertString, which keeps an empty box without a
    // selection.
    if (ControlStyle & CBS_SORT) {
        index = SortedPosition(
            value, [combo] { return combo->count(); },
            [combo](int i) { return combo->itemText(i); });
    }
    return InsertString(text, index);
}

int TComboBox::InsertString(const std::string& text, int index) {
    auto* combo = qobject_cast<QComboBox*>(Widget);
    if (!combo)
        return CB_ERR;
    // Any index outside 0 to count, -1 included, appends.
    if (index < 0 || index > combo->count())
        index = combo->count();
    QSignalBlocker quiet(combo);
    // Adding to an empty box selects nothing here (Qt would select it).
    int current = combo->currentIndex();
    // Read before inserting, because Qt's automatic selection would replace the edit text.
    QString editText = combo->isEditable() ? combo->currentText() : QString();
    combo->insertItem(index, QString::fromStdString(text));
    // Only a box that had no selection is put back to none; one that had a selection keeps Qt's
    // current item.
    if (current < 0) {
        combo->setCurrentIndex(-1);
        if (combo->isEditable())
            combo->setEditText(editText);
    }
    return index;
}

int TComboBox::DeleteString(int index) {
    auto* combo = qobject_cast<QComboBox*>(Widget);
    if (!combo || index < 0 || index >= combo->count())
        return CB_ERR;
    QSignalBlocker quiet(combo);
    combo->removeItem(index);
    // On success returns how many strings are left.
    return combo->count();
}

void TComboBox::ClearList() {
    if (auto* combo = qobject_cast<QComboBox*>(Widget)) {
        QSignalBlocker quiet(combo);
        combo->clear();
    }
}

int TComboBox::GetCount() const {
    auto* combo = qobject_cast<QComboBox*>(Widget);
    return combo ? combo->count() : CB_ERR;
}

std::string TComboBox::GetString(int index) const {
    auto* combo = qobject_cast<QComboBox*>(Widget);
    if (!combo || index < 0 || index >= combo->count())
        return std::string();
    return combo->itemText(index).toStdString();
}

int TComboBox::FindString(const std::string& prefix, int startIndex) const {
    auto* combo = qobject_cast<QComboBox*>(Widget);
    if (!combo)
        return CB_ERR;
    QString value = QString::fromStdString(prefix);
    // Wraps around from the item after startIndex, like the list box search; an empty box gives
    // CB_ERR.
    int n = combo->count();
    for (int step = 1; step <= n; ++step) {
        int i = (startIndex + step) % n;
        if (i < 0)
            i += n;
        if (combo->itemText(i).startsWith(value, Qt::CaseInsensitive))
            return i;
    }
    return CB_ERR;
}

int TComboBox::GetSelIndex() const {
    auto* combo = qobject_cast<QComboBox*>(Widget);
    // -1 when nothing is selected.
    return combo ? combo->currentIndex() : CB_ERR;
}

int TComboBox::SetSelIndex(int index) {
    auto* combo = qobject_cast<QComboBox*>(Widget);
    if (!combo)
        return CB_ERR;
    QSignalBlocker quiet(combo);
    // Any index out of range, -1 included, clears the selection and returns CB_ERR, unlike the
    // list box, which returns 0 for -1.
    if (index < 0 || index >= combo->count()) {
        combo->setCurrentIndex(-1);
        return CB_ERR;
    }
    combo->setCurrentIndex(index);
    return index;
}

int TComboBox::SetSelString(const std::string& prefix, int startIndex) {
    int index = FindString(prefix, startIndex);
    return index == CB_ERR ? CB_ERR : SetSelIndex(index);
}

LPARAM TComboBox::GetItemData(int index) const {
    auto* combo = qobject_cast<QComboBox*>(Widget);
    if (!combo || index < 0 || index >= combo->count())
        return CB_ERR;
    // A missing item gives CB_ERR, which cannot be told apart from item data equal to CB_ERR.
    return LPARAM(combo->itemData(index).toLongLong());
}

int TComboBox::SetItemData(int index, LPARAM itemData) {
    auto* combo = qobject_cast<QComboBox*>(Widget);
    if (!combo || index < 0 || index >= combo->count())
        return CB_ERR;
    combo->setItemData(index, qlonglong(itemData));
    return 0;
}

UINT TComboBox::Transfer(void* buffer, TTransferDirection direction) {
    // A null buffer transfers nothing and returns 0.
    return buffer ? Transfer(*static_cast<TComboBoxData*>(buffer), direction) : 0;
}

UINT TComboBox::Transfer(TComboBoxData& data, TTransferDirection direction) {
    auto* combo = qobject_cast<QComboBox*>(Widget);
    if (!combo)
        return 0;
    QSignalBlocker quiet(combo);
    if (direction == tdSetData) {
        ClearList();
        const auto& strings = data.GetStrings();
        const auto& datas = data.GetItemDatas();
        int selectedRow = -1;
        for (size_t i = 0; i < strings.size(); ++i) {
            int row = AddString(strings[i]);
            SetItemData(row, i < datas.size() ? datas[i] : 0);
            // A sorted insertion at or before the selected row moves it down one; while
            // selectedRow is still -1 the test never passes.
            if (selectedRow >= row)
                ++selectedRow;
            // The data's selection index is a position in its strings and is mapped to the row
            // where that string went.
            if (int(i) == data.GetSelIndex())
                selectedRow = row;
        }
        // No selected string leaves the box without a selection; an editable box then shows the
        // data's selection text.
        combo->setCurrentIndex(selectedRow);
        if (selectedRow < 0 && combo->isEditable())
            combo->setEditText(QString::fromStdString(data.GetSelection()));
    } else if (direction == tdGetData) {
        // Edit text and selection are read before the data is cleared, so they describe the
        // control and not the data.
        std::string editText = combo->currentText().toStdString();
        int selected = combo->currentIndex();
        data.Clear();
        for (int i = 0; i < combo->count(); ++i)
            data.AddStringItem(combo->itemText(i).toStdString(),
                               LPARAM(combo->itemData(i).toLongLong()));
        // The selection text is the selected item's string, or the edit text when nothing is
        // selected.
        data.ResetSelection(selected,
                            selected >= 0 ? data.GetStrings()[size_t(selected)] : editText);
    }
    return 1;
}

}  // namespace owl
