#pragma once

#include "platform/win32/types.h"

#include <string>
#include <vector>

// What a combo box or a list box transfers: its strings, the item data of
// each string and the selection.
namespace owl {

class TComboBoxData {
public:
    void Clear();
    void AddString(const std::string& text, bool isSelected = false);
    void AddStringItem(const std::string& text, win32::LPARAM itemData, bool isSelected = false);
    void Select(int index);
    void SelectString(const std::string& text);
    int GetSelIndex() const { return SelIndex; }
    const std::string& GetSelection() const { return Selection; }
    // Copies the selected string, cut to size - 1 bytes; returns its length.
    int GetSelString(char* buffer, int size) const;
    int GetSelStringLength() const { return int(Selection.size()); }
    std::vector<std::string>& GetStrings() { return Strings; }
    const std::vector<std::string>& GetStrings() const { return Strings; }
    std::vector<win32::LPARAM>& GetItemDatas() { return ItemDatas; }
    const std::vector<win32::LPARAM>& GetItemDatas() const { return ItemDatas; }
    // Used by the control's transfer.
    void ResetSelection(int index, const std::string& selection);

private:
    std::vector<std::string> Strings;
    std::vector<win32::LPARAM> ItemDatas;
    std::string Selection;
    int SelIndex = -1;
};

class TListBoxData {
public:
    void Clear();
    void AddString(const std::string& text, bool isSelected = false);
    void AddStringItem(const std::string& text, win32::LPARAM itemData, bool isSelected = false);
    void Select(int index);
    void SelectString(const std::string& text);
    void ResetSelections() { SelIndices.clear(); }
    int GetSelCount() const { return int(SelIndices.size()); }
    // The index-th selected string, cut to size - 1 bytes; returns its
    // length, -1 when there is no such selection.
    int GetSelString(char* buffer, int size, int index = 0) const;
    std::string GetSelString(int index = 0) const;
    std::vector<std::string>& GetStrings() { return Strings; }
    const std::vector<std::string>& GetStrings() const { return Strings; }
    std::vector<win32::LPARAM>& GetItemDatas() { return ItemDatas; }
    const std::vector<win32::LPARAM>& GetItemDatas() const { return ItemDatas; }
    std::vector<int>& GetSelIndices() { return SelIndices; }
    const std::vector<int>& GetSelIndices() const { return SelIndices; }

private:
    std::vector<std::string> Strings;
    std::vector<win32::LPARAM> ItemDatas;
    std::vector<int> SelIndices;
};

}  // namespace owl
