/*
 * Declares the two list controls, TListBox and TComboBox, on top of TControl. Each one adds,
 * inserts, finds and selects strings by index, and keeps an item data value per string. Each one
 * moves its strings and its selection to and from a dialog's data through Transfer, either into a
 * raw buffer or into the matching TListBoxData or TComboBoxData.
 */
#pragma once

#include "platform/owl/control.h"
#include "platform/owl/listdata.h"

#include <string>

namespace owl {

// A single-selection list box; with LBS_SORT its strings are kept in
// case-insensitive order (the index a string gets is returned).
class TListBox : public TControl {
public:
    // Places a new list box at the given position and size inside the parent.
    TListBox(TWindow* parent, int id, int x, int y, int w, int h, TModule* module = nullptr);
    // Binds to a list box that already exists in the parent's dialog resource under resourceId.
    TListBox(TWindow* parent, int resourceId, TModule* module = nullptr);

    int AddString(const std::string& text);
    int InsertString(const std::string& text, int index);
    int DeleteString(int index);
    void ClearList();
    int GetCount() const;
    std::string GetString(int index) const;
    int GetStringLen(int index) const;
    // FindString matches a prefix and FindExactString matches the whole string; startIndex -1
    // searches from the top.
    int FindString(const std::string& prefix, int startIndex = -1) const;
    int FindExactString(const std::string& text, int startIndex = -1) const;
    int GetSelIndex() const;
    int SetSelIndex(int index);
    std::string GetSelString() const;
    int SetSelString(const std::string& prefix, int startIndex = -1);
    win32::LPARAM GetItemData(int index) const;
    int SetItemData(int index, win32::LPARAM itemData);

    // The buffer overload is the generic transfer hook; the typed overload below it works on
    // TListBoxData directly.
    UINT Transfer(void* buffer, TTransferDirection direction) override;
    UINT Transfer(TListBoxData& data, TTransferDirection direction);

    // LBS_SORT for a placed list box (resource ones take their style).
    void SetSorted(bool sorted);

protected:
    // Overridden so the list box gets its own setup when its window is made.
    void SetupControl() override;
};

// A drop-down list or drop-down combo box.
class TComboBox : public TControl {
public:
    // style chooses between a drop-down list and a drop-down combo; textLimit bounds the edit
    // part, and 0 passes no limit.
    TComboBox(TWindow* parent, int id, int x, int y, int w, int h, DWORD style,
              unsigned textLimit = 0, TModule* module = nullptr);
    TComboBox(TWindow* parent, int resourceId, unsigned textLimit = 0, TModule* module = nullptr);

    int AddString(const std::string& text);
    int InsertString(const std::string& text, int index);
    int DeleteString(int index);
    void ClearList();
    int GetCount() const;
    std::string GetString(int index) const;
    int FindString(const std::string& prefix, int startIndex = -1) const;
    int GetSelIndex() const;
    int SetSelIndex(int index);
    int SetSelString(const std::string& prefix, int startIndex = -1);
    win32::LPARAM GetItemData(int index) const;
    int SetItemData(int index, win32::LPARAM itemData);

    UINT Transfer(void* buffer, TTransferDirection direction) override;
    UINT Transfer(TComboBoxData& data, TTransferDirection direction);
};

}  // namespace owl
