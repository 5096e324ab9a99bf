/*
 * Holds the transfer records for combo boxes and list boxes. Each record keeps parallel Strings
 * and ItemDatas vectors, and every AddStringItem pushes onto both, so the index of a string is
 * also the index of its item data. A combo record keeps a single selection as an index plus its
 * text. A list record keeps a list of selected indices in the order they were selected.
 */
#include "platform/owl/listdata.h"

#include <algorithm>
#include <cstring>

namespace owl {
namespace {

// Copies at most size - 1 bytes and always NUL-terminates. For example, "hello" with size 4 writes
// "hel" and returns 3. A null buffer or a size of 0 or less writes nothing and returns 0.
int CopyOut(const std::string& text, char* buffer, int size) {
    if (!buffer || size <= 0)
        return 0;
    int n = std::min<int>(int(text.size()), size - 1);
    std::memcpy(buffer, text.data(), size_t(n));
    buffer[n] = '\0';
    return n;
}

}  // namespace

void TComboBoxData::Clear() {
    Strings.clear();
    ItemDatas.clear();
    Selection.clear();
    SelIndex = -1;
}

void TComboBoxData::AddString(const std::string& text, bool isSelected) {
    AddStringItem(text, 0, isSelected);
}

void TComboBoxData::AddStringItem(const std::string& text, win32::LPARAM itemData,
                                  bool isSelected) {
    Strings.push_back(text);
    ItemDatas.push_back(itemData);
    // The new string is the last one, so its index is size - 1.
    if (isSelected)
        Select(int(Strings.size()) - 1);
}

// An out-of-range index, such as -1, clears the selection rather than leaving the old one in
// place.
void TComboBoxData::Select(int index) {
    if (index >= 0 && index < int(Strings.size())) {
        SelIndex = index;
        Selection = Strings[size_t(index)];
    } else {
        SelIndex = -1;
        Selection.clear();
    }
}

void TComboBoxData::SelectString(const std::string& text) {
    auto it = std::find(Strings.begin(), Strings.end(), text);
    if (it != Strings.end()) {
        Select(int(it - Strings.begin()));
    } else {
        SelIndex = -1;
        Selection = text;
    }
}

int TComboBoxData::GetSelString(char* buffer, int size) const {
    return CopyOut(Selection, buffer, size);
}

void TComboBoxData::ResetSelection(int index, const std::string& selection) {
    SelIndex = index;
    Selection = selection;
}

void TListBoxData::Clear() {
    Strings.clear();
    ItemDatas.clear();
    SelIndices.clear();
}

void TListBoxData::AddString(const std::string& text, bool isSelected) {
    AddStringItem(text, 0, isSelected);
}

void TListBoxData::AddStringItem(const std::string& text, win32::LPARAM itemData, bool isSelected) {
    Strings.push_back(text);
    ItemDatas.push_back(itemData);
    if (isSelected)
        Select(int(Strings.size()) - 1);
}

// Out-of-range indices are ignored. An index that is already selected is not added a second time,
// so SelIndices holds no duplicates.
void TListBoxData::Select(int index) {
    if (index < 0 || index >= int(Strings.size()))
        return;
    if (std::find(SelIndices.begin(), SelIndices.end(), index) == SelIndices.end())
        SelIndices.push_back(index);
}

void TListBoxData::SelectString(const std::string& text) {
    auto it = std::find(Strings.begin(), Strings.end(), text);
    if (it != Strings.end())
        Select(int(it - Strings.begin()));
}

int TListBoxData::GetSelString(char* buffer, int size, int index) const {
    // -1 means there is no index-th selection, which keeps it apart from a selected empty string
    // that returns 0.
    if (index < 0 || index >= int(SelIndices.size()))
        return -1;
    return CopyOut(Strings[size_t(SelIndices[size_t(index)])], buffer, size);
}

std::string TListBoxData::GetSelString(int index) const {
    if (index < 0 || index >= int(SelIndices.size()))
        return std::string();
    return Strings[size_t(SelIndices[size_t(index)])];
}

}  // namespace owl
