#pragma once

#include "platform/owl/appimage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QModelIndex;
class QVariant;
class QWidget;

// The tree control with its nodes and image list. Nodes are reached through
// TTreeNode handles: a handle names its node by a number the tree hands out,
// so a handle whose node was deleted simply finds nothing.
namespace owl {

class TTreeWindow;
class TTreeView;
class TTreeModel;
struct TTreeItem;

// A strip of equal square images, one picture per index.
class TImageList {
public:
    // Cuts `strip` into images `imageWidth` wide; pixels of keyColour are
    // transparent.
    TImageList(const TPicture& strip, int imageWidth, std::uint32_t keyColour);
    ~TImageList();

    int GetImageCount() const;
    int GetImageWidth() const { return ImageWidth; }
    // The image at index as a picture (empty past the end).
    TPicture GetImage(int index) const;

private:
    friend class TTreeWindow;
    struct TImpl;
    std::unique_ptr<TImpl> Impl;
    int ImageWidth;
};

class TTreeNode {
public:
    TTreeNode() = default;

    bool IsValid() const;
    explicit operator bool() const { return IsValid(); }
    friend bool operator==(const TTreeNode& a, const TTreeNode& b) {
        return a.Tree == b.Tree && a.Id == b.Id;
    }

    std::string GetText() const;
    void SetText(const std::string& text);
    int GetImageIndex() const;
    void SetImageIndex(int index);
    int GetSelectedImageIndex() const;
    void SetSelectedImageIndex(int index);
    // 32-bit item data of the node, and a second word for what does not fit
    // in it.
    std::uint32_t GetItemData() const;
    void SetItemData(std::uint32_t data);
    std::uint32_t GetExtraData() const;
    void SetExtraData(std::uint32_t data);

    // Appends a child as the last one.
    TTreeNode AddChild(const std::string& text, int image, int selectedImage,
                       std::uint32_t itemData);
    TTreeNode GetParent() const;
    int GetChildCount() const;
    TTreeNode GetChild(int index) const;
    bool IsExpanded() const;
    void Expand(bool expand);
    void Toggle();
    // Deletes the node with its children.
    void Delete();

private:
    friend class TTreeWindow;
    TTreeNode(TTreeWindow* tree, std::uint64_t id) : Tree(tree), Id(id) {}
    TTreeItem* Item() const;

    TTreeWindow* Tree = nullptr;
    std::uint64_t Id = 0;
};

class TTreeWindow {
public:
    explicit TTreeWindow(QWidget* parent = nullptr);
    ~TTreeWindow();
    TTreeWindow(const TTreeWindow&) = delete;
    TTreeWindow& operator=(const TTreeWindow&) = delete;

    QWidget* GetWidget() const;
    // Puts the tree into a window's widget, filling it with a margin.
    void AttachTo(QWidget* parent, int margin);

    // The tree shows images of this list (not owned).
    void SetImageList(const TImageList* images);

    // Appends a top-level node.
    TTreeNode AddRoot(const std::string& text, int image, int selectedImage,
                      std::uint32_t itemData);
    int GetRootCount() const;
    TTreeNode GetRoot(int index) const;
    void DeleteAllItems();
    // Sorts the top-level nodes by their text, ignoring case; not recursive.
    void SortRoots();

    TTreeNode GetSelection() const;
    // Selects a node (an invalid one clears the selection); reports the change.
    void SelectItem(const TTreeNode& node);
    // Scrolls so that the node is the first one shown; selects nothing.
    void SetFirstVisible(const TTreeNode& node);
    // The node at a point of the widget, invalid beside every node.
    TTreeNode HitTest(int x, int y) const;

    // Starts editing a node's label, as the user's gesture does.
    bool EditLabel(const TTreeNode& node);
    // Finishes the label edit in progress (test hook): with text, as typed
    // and confirmed; without, cancelled.
    void EndEditLabel(const std::string* text);

    // Notifications, on the UI thread.
    std::function<void(TTreeNode)> OnSelChanged;
    // Returns true to refuse the edit.
    std::function<bool(TTreeNode)> OnBeginLabelEdit;
    // text is null when the edit was cancelled.
    std::function<void(TTreeNode, const std::string* text)> OnEndLabelEdit;
    // Right button released over the tree, at a screen point.
    std::function<void(int x, int y)> OnRButtonUp;

private:
    friend class TTreeNode;
    friend class TTreeView;
    friend class TTreeModel;
    struct TIcons;
    TTreeNode Wrap(const QModelIndex& index) const;
    TTreeNode Wrap(const TTreeItem* item) const;
    // The node of a handle of this tree (a handle of another finds nothing).
    TTreeItem* Own(const TTreeNode& node) const;
    // The icon of a node with these images, shared by every such node.
    QVariant IconFor(int normal, int selected) const;

    std::unique_ptr<TTreeModel> Model;
    TTreeView* View;
    std::unique_ptr<TIcons> Icons;
    const TImageList* Images = nullptr;
    bool Selecting = false;
};

}  // namespace owl
