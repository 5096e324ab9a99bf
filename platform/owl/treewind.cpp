/*
 * Provides a tree control on Qt's model/view classes. TTreeModel keeps each node as a TTreeItem
 * record in a deque, and a node's id is FirstId plus its place there; TTreeNode handles hold only
 * the tree and the id and look the node up on every call, so a handle to a deleted node, a cleared
 * tree or a destroyed view finds nothing. TTreeView turns label edits, the right button and
 * selection changes into calls of the owner's OnBeginLabelEdit, OnEndLabelEdit, OnRButtonUp and
 * OnSelChanged. TImageList cuts a picture strip into equal cells, and TTreeWindow caches one icon
 * per pair of normal and selected image until the image list changes.
 */
#include "platform/owl/treewind.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemModel>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <string_view>
#include <utility>

namespace owl {

struct TTreeItem;

namespace {

// A node's text behind one pointer, its length before its bytes: most texts
// are too long for a string to keep inline anyway.
class TNodeText {
public:
    // Empty text frees the buffer, so a node without text costs no allocation. "abc" takes 7
    // bytes: a 4-byte length, then the 3 bytes, with no terminator.
    void Set(std::string_view text) {
        if (text.empty()) {
            Bytes.reset();
            return;
        }
        const auto size = std::uint32_t(text.size());
        Bytes.reset(new char[sizeof size + size]);
        std::memcpy(Bytes.get(), &size, sizeof size);
        std::memcpy(Bytes.get() + sizeof size, text.data(), size);
    }

    // The view points into the buffer and is valid only until the next Set.
    std::string_view Get() const {
        if (!Bytes)
            return {};
        std::uint32_t size;
        std::memcpy(&size, Bytes.get(), sizeof size);
        return {Bytes.get() + sizeof size, size};
    }

private:
    std::unique_ptr<char[]> Bytes;
};

// A node's children: one pointer and two counts.
class TChildren {
public:
    int size() const { return int(Count); }
    TTreeItem* operator[](int i) const { return At[i]; }
    TTreeItem*& operator[](int i) { return At[i]; }
    TTreeItem** begin() const { return At.get(); }
    TTreeItem** end() const { return At.get() + Count; }

    // Capacity doubles, starting at 2: 2, 4, 8 and so on; the pointers are copied into the new
    // array.
    void push_back(TTreeItem* item) {
        if (Count == Capacity) {
            Capacity = Capacity ? Capacity * 2 : 2;
            auto grown = std::make_unique<TTreeItem*[]>(Capacity);
            std::copy(begin(), end(), grown.get());
            At = std::move(grown);
        }
        At[Count++] = item;
    }

    // Later pointers move down by one; the caller renumbers their Row. The index is not checked
    // and must be below size().
    void erase(int i) {
        std::copy(begin() + i + 1, end(), begin() + i);
        --Count;
    }

    // Frees the array only; the nodes themselves live in the model's store.
    void clear() {
        At.reset();
        Count = Capacity = 0;
    }

private:
    std::unique_ptr<TTreeItem*[]> At;
    std::uint32_t Count = 0;
    std::uint32_t Capacity = 0;
};

}  // namespace

// A node is a plain record in the tree's store: a tree of many thousand
// nodes stays small, and no Qt object stands behind each one.
struct TTreeItem {
    TNodeText Text;
    TChildren Children;
    TTreeItem* Parent = nullptr;
    std::uint32_t Data = 0;
    std::uint32_t Extra = 0;
    // -1 means no image: IconFor adds no pixmap for an index outside the list.
    int Image = -1;
    int SelectedImage = -1;
    // Place among the parent's children.
    int Row = 0;
    // Place in the tree's store, which gives the id.
    std::uint32_t Slot : 31 = 0;
    // Set by TTreeModel::Forget once the node or an ancestor is removed; Find and Wrap then treat
    // the node as absent.
    std::uint32_t Gone : 1 = 0;
};

struct TTreeWindow::TIcons {
    // By image pair; emptied when the image list changes.
    std::map<std::pair<int, int>, QIcon> ByImages;
};

// The same cells twice: pixmaps for the view's icons and TPicture copies for GetImage.
struct TImageList::TImpl {
    std::vector<QPixmap> Images;
    std::vector<TPicture> Pictures;
};

// Cells are cut from left to right at whole multiples of imageWidth, and a narrower remainder is
// dropped: a strip 50 wide with imageWidth 16 gives cells at 0, 16 and 32, and its last 2 columns
// go unused. Each cell's pixels are copied row by row out of the strip's row-major pixels.
TImageList::TImageList(const TPicture& strip, int imageWidth, std::uint32_t keyColour)
    : Impl(std::make_unique<TImpl>()), ImageWidth(imageWidth) {
    // A width of 0 or less or an empty strip leaves the list empty, with a count of 0.
    if (imageWidth <= 0 || strip.IsEmpty())
        return;
    QImage all = PictureToImage(strip, keyColour);
    for (int x = 0; x + imageWidth <= strip.Width; x += imageWidth) {
        Impl->Images.push_back(QPixmap::fromImage(all.copy(x, 0, imageWidth, strip.Height)));
        TPicture cell{imageWidth, strip.Height, {}};
        for (int y = 0; y < strip.Height; ++y)
            for (int i = 0; i < imageWidth; ++i)
                cell.Pixels.push_back(strip.Pixels[std::size_t(y) * strip.Width + x + i]);
        Impl->Pictures.push_back(std::move(cell));
    }
}

TImageList::~TImageList() = default;

int TImageList::GetImageCount() const {
    return int(Impl->Images.size());
}

// An index outside the list gives an empty picture.
TPicture TImageList::GetImage(int index) const {
    if (index < 0 || index >= GetImageCount())
        return {};
    return Impl->Pictures[index];
}

// The nodes as the view sees them: one column, the node's text and icon.
class TTreeModel : public QAbstractItemModel {
public:
    explicit TTreeModel(TTreeWindow* owner) : Owner(owner) {}

    // The live node of an id, or null.
    TTreeItem* Find(std::uint64_t id) {
        // Ids are never handed out twice: Drop raises FirstId past every id given so far. Three
        // nodes have ids 1, 2 and 3; after a clear FirstId is 4, the next node gets id 4, and a
        // handle with id 2 fails the lower bound.
        if (id < FirstId || id - FirstId >= Store.size())
            return nullptr;
        // A deque keeps the addresses of its elements when new ones are appended, so the pointers
        // in Children and in the view's indexes stay valid.
        TTreeItem* item = &Store[id - FirstId];
        return item->Gone ? nullptr : item;
    }

    const TChildren& Roots() const { return Top.Children; }

    std::uint64_t IdOf(const TTreeItem* item) const { return FirstId + item->Slot; }
    bool IsTop(const TTreeItem* item) const { return item == &Top; }

    // Every valid index this model makes carries its node's pointer.
    static TTreeItem* ItemOf(const QModelIndex& index) {
        return static_cast<TTreeItem*>(index.internalPointer());
    }

    // Null and Top both map to the invalid index, which is the view's root; the node's Row must be
    // current.
    QModelIndex IndexOf(const TTreeItem* item) const {
        if (!item || item == &Top)
            return {};
        return createIndex(item->Row, 0, item);
    }

    // Appends a node under parent (null: a root).
    TTreeItem* Add(TTreeItem* parent, const std::string& text, int image, int selectedImage,
                   std::uint32_t data) {
        TTreeItem* under = parent ? parent : &Top;
        const int row = under->Children.size();
        // Adding is refused once the store holds MaxNodes records or the parent has as many
        // children as an int can count; the caller then gets null.
        if (Store.size() >= MaxNodes || row == std::numeric_limits<int>::max())
            return nullptr;
        // The view is told before the store and the children change, as the insert protocol
        // requires.
        beginInsertRows(IndexOf(parent), row, row);
        TTreeItem& item = Store.emplace_back();
        item.Text.Set(text);
        item.Parent = under;
        item.Slot = std::uint32_t(Store.size() - 1);
        item.Data = data;
        item.Image = image;
        item.SelectedImage = selectedImage;
        item.Row = row;
        under->Children.push_back(&item);
        endInsertRows();
        return &item;
    }

    // The node's whole subtree is removed with it; the records stay in the store, marked Gone, so
    // their ids are never reused.
    void Remove(TTreeItem* item) {
        // Handles of what goes find nothing already while the view hears of it.
        Forget(item);
        TTreeItem* parent = item->Parent;
        const int row = item->Row;
        beginRemoveRows(IndexOf(parent), row, row);
        parent->Children.erase(row);
        // The siblings after the removed one move up by one row, and their Row has to match for
        // IndexOf.
        for (int i = row; i < parent->Children.size(); ++i)
            parent->Children[i]->Row = i;
        endRemoveRows();
        // The texts and child arrays are freed only after the view has finished with the removed
        // rows.
        Release(item);
    }

    void Clear() {
        beginResetModel();
        Drop();
        endResetModel();
    }

    // Forgets every node without telling a view: the view is gone.
    void Drop() {
        Top.Children.clear();
        FirstId += Store.size();
        Store.clear();
    }

    // Only the roots are reordered; every node under them keeps its place.
    void SortRoots() {
        std::vector<TTreeItem*> order(Top.Children.begin(), Top.Children.end());
        // When every root's text is ASCII the bytes are compared directly with ASCII case folding;
        // otherwise each text is converted once and compared case-insensitively by Qt. The sort is
        // stable, so texts equal when folded keep their order: "b", "A", "a" sorts as "A", "a",
        // "b".
        const bool ascii = std::all_of(order.begin(), order.end(), [](const TTreeItem* item) {
            std::string_view text = item->Text.Get();
            return std::all_of(text.begin(), text.end(),
                               [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        });
        if (ascii) {
            // Folded as Qt folds these characters, without making a QString
            // of every text.
            std::stable_sort(order.begin(), order.end(), [](const TTreeItem* a, const TTreeItem* b) {
                std::string_view x = a->Text.Get(), y = b->Text.Get();
                return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                                    [](char l, char r) { return Fold(l) < Fold(r); });
            });
        } else {
            std::vector<std::pair<QString, TTreeItem*>> keyed;
            keyed.reserve(order.size());
            for (TTreeItem* item : order)
                keyed.emplace_back(Wide(item), item);
            std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
                return QString::compare(a.first, b.first, Qt::CaseInsensitive) < 0;
            });
            for (std::size_t i = 0; i < keyed.size(); ++i)
                order[i] = keyed[i].second;
        }
        // In one take: the view and the selection follow through their
        // persistent indexes and lay out once.
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        // The rows are renumbered before the persistent indexes are rebuilt, because createIndex
        // takes the node's new Row.
        for (int i = 0; i < Top.Children.size(); ++i) {
            Top.Children[i] = order[i];
            order[i]->Row = i;
        }
        const QModelIndexList before = persistentIndexList();
        QModelIndexList after;
        after.reserve(before.size());
        // Each persistent index is moved to its node's new row; indexes below the roots keep their
        // rows, since those rows did not change.
        for (const QModelIndex& index : before)
            after.append(createIndex(ItemOf(index)->Row, index.column(), ItemOf(index)));
        changePersistentIndexList(before, after);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

    // A change of text is also reported for EditRole, because data gives the same text for both
    // roles.
    void Changed(TTreeItem* item, int role) {
        const QModelIndex index = IndexOf(item);
        if (role == Qt::DisplayRole)
            emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
        else
            emit dataChanged(index, index, {role});
    }

    QModelIndex index(int row, int column, const QModelIndex& parent) const override {
        const TTreeItem* under = parent.isValid() ? ItemOf(parent) : &Top;
        // Only column 0 exists, and an invalid parent stands for Top.
        if (column != 0 || row < 0 || row >= under->Children.size())
            return {};
        return createIndex(row, 0, under->Children[row]);
    }

    QModelIndex parent(const QModelIndex& child) const override {
        if (!child.isValid())
            return {};
        // For a root this gives the invalid index, since its parent is Top.
        return IndexOf(ItemOf(child)->Parent);
    }

    int rowCount(const QModelIndex& parent) const override {
        // Only items in column 0 have children, following Qt's convention.
        if (parent.column() > 0)
            return 0;
        const TTreeItem* under = parent.isValid() ? ItemOf(parent) : &Top;
        return under->Children.size();
    }

    int columnCount(const QModelIndex&) const override { return 1; }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid())
            return {};
        const TTreeItem* item = ItemOf(index);
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return Wide(item);
        if (role == Qt::DecorationRole)
            return Owner->IconFor(item->Image, item->SelectedImage);
        return {};
    }

    // The delegate calls this when an edit is committed; only EditRole is taken.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (!index.isValid() || role != Qt::EditRole)
            return false;
        SetText(ItemOf(index), value.toString().toStdString());
        return true;
    }

    void SetText(TTreeItem* item, const std::string& text) {
        // Unchanged text is left alone, so no change is reported to the view.
        if (text == item->Text.Get())
            return;
        item->Text.Set(text);
        Changed(item, Qt::DisplayRole);
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid())
            return Qt::NoItemFlags;
        // Whether a label may be edited is asked when the edit starts.
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
    }

private:
    // Recursion goes as deep as the subtree does.
    static void Forget(TTreeItem* item) {
        item->Gone = true;
        for (TTreeItem* child : item->Children)
            Forget(child);
    }

    // A deleted node keeps its slot, so that its id is never handed out
    // again, but not what it held.
    static void Release(TTreeItem* item) {
        // The children are released first, while this node's child array still lists them.
        for (TTreeItem* child : item->Children)
            Release(child);
        item->Text.Set({});
        item->Children.clear();
        item->Parent = nullptr;
    }

    static QString Wide(const TTreeItem* item) {
        std::string_view text = item->Text.Get();
        // Texts are kept as UTF-8 bytes; setData stores them with toStdString, which gives UTF-8.
        return QString::fromUtf8(text.data(), qsizetype(text.size()));
    }

    // Folds ASCII letters only; it is used only when every root's text is ASCII.
    static unsigned char Fold(char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a')
                                    : static_cast<unsigned char>(c);
    }

    static constexpr std::size_t MaxNodes = 0x7FFFFFFF;

    TTreeWindow* Owner;
    // Parent of the roots; has no id.
    TTreeItem Top;
    // The node of id FirstId + i is Store[i]; ids below FirstId belong to
    // nodes deleted with the whole tree.
    std::deque<TTreeItem> Store;
    // Starts at 1, so 0 never names a node.
    std::uint64_t FirstId = 1;
};

// The Qt view: label editing and the right button go through the owner.
class TTreeView : public QTreeView {
public:
    explicit TTreeView(TTreeWindow* owner, QWidget* parent) : QTreeView(parent), Owner(owner) {}

    // The editor goes by itself when its node is deleted during the edit.
    QPointer<QLineEdit> Editor;
    // The node of an edit that the owner was asked about; null for edits that came from no
    // gesture, which EndEditLabel and the end callbacks then ignore.
    TTreeNode Editing;

    bool StartEdit(const QModelIndex& index) {
        // EditKeyPressed is one of the view's edit triggers, so EditLabel's edits also ask
        // OnBeginLabelEdit and set Editing.
        return edit(index, QAbstractItemView::EditKeyPressed, nullptr);
    }

    void SetExpanded(const QModelIndex& index, bool expand) {
        if (isExpanded(index) == expand)
            return;
        // Laid out again once, for a whole run of these, rather than row
        // by row for each.
        scheduleDelayedItemsLayout();
        setExpanded(index, expand);
    }

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override {
        // A gesture asks the owner first; the editor that a click on the
        // selected node opens later was asked for with the click.
        const bool gesture = trigger != QAbstractItemView::AllEditTriggers &&
                             (editTriggers() & trigger) && index.isValid();
        TTreeNode node;
        if (gesture) {
            node = Owner->Wrap(index);
            if (!node)
                return false;
            // OnBeginLabelEdit returning true refuses the edit.
            if (Owner->OnBeginLabelEdit && Owner->OnBeginLabelEdit(node))
                return false;
        }
        const bool started = QTreeView::edit(index, trigger, event);
        if (started && gesture)
            Editing = node;
        // Kept in a QPointer, which reads null once Qt deletes the editor.
        if (started)
            if (auto* line = qobject_cast<QLineEdit*>(indexWidget(index)))
                Editor = line;
        return started;
    }

    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override {
        // On a submit commitData runs first and clears Editing, so only a revert, with Editing
        // still set, reaches the owner here as a cancelled edit; other hints report nothing.
        TTreeNode node = Editing;
        Editing = {};
        Editor = nullptr;
        QTreeView::closeEditor(editor, hint);
        if (node && hint == QAbstractItemDelegate::RevertModelCache && Owner->OnEndLabelEdit)
            Owner->OnEndLabelEdit(node, nullptr);
    }

    void commitData(QWidget* editor) override {
        TTreeNode node = Editing;
        auto* line = qobject_cast<QLineEdit*>(editor);
        // The base call writes the text into the model through setData before the owner hears of
        // it; clearing Editing then keeps the following closeEditor from reporting a cancel.
        QTreeView::commitData(editor);
        Editing = {};
        if (node && line && Owner->OnEndLabelEdit) {
            std::string text = line->text().toStdString();
            Owner->OnEndLabelEdit(node, &text);
        }
    }

    void mousePressEvent(QMouseEvent* event) override {
        // The right button selects the node under it, as the left one does.
        if (event->button() == Qt::RightButton) {
            // The press moves the current node, which reaches OnSelChanged, and is not passed on,
            // so no drag or edit starts from the right button.
            QModelIndex index = indexAt(event->position().toPoint());
            if (index.isValid())
                setCurrentIndex(index);
            return;
        }
        QTreeView::mousePressEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::RightButton) {
            QPoint global = event->globalPosition().toPoint();
            // The callback gets screen coordinates, for placing a pop-up menu.
            if (Owner->OnRButtonUp)
                Owner->OnRButtonUp(global.x(), global.y());
            return;
        }
        QTreeView::mouseReleaseEvent(event);
    }

private:
    TTreeWindow* Owner;
};

// The view is made with the given parent; when that parent deletes it first, the handler below
// empties the model.
TTreeWindow::TTreeWindow(QWidget* parent)
    : Model(std::make_unique<TTreeModel>(this)),
      View(new TTreeView(this, parent)),
      Icons(std::make_unique<TIcons>()) {
    // The widget may go with its parent window before this object does;
    // the nodes then find nothing.
    QObject::connect(View, &QObject::destroyed, [this] {
        View = nullptr;
        Model->Drop();
    });
    View->setModel(Model.get());
    View->setHeaderHidden(true);
    View->setRootIsDecorated(true);
    View->setUniformRowHeights(true);
    View->setIconSize(QSize(16, 16));
    // Edits start on a click on the node already selected or on the platform's edit key.
    View->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    // The right button is handled only by the view's mouse overrides.
    View->setContextMenuPolicy(Qt::NoContextMenu);
    View->setExpandsOnDoubleClick(true);
    QObject::connect(View->selectionModel(), &QItemSelectionModel::currentChanged,
                     [this](const QModelIndex& current, const QModelIndex&) {
                         // Selecting is set while the tree is cleared or sorted, so those moves of
                         // the current index reach no callback; a cleared current index is ignored
                         // too.
                         if (Selecting || !current.isValid())
                             return;
                         if (OnSelChanged)
                             OnSelChanged(Wrap(current));
                     });
}

TTreeWindow::~TTreeWindow() {
    if (!View)
        return;
    // The destroyed handler is disconnected first, and its two steps are done here directly.
    QObject::disconnect(View, &QObject::destroyed, nullptr, nullptr);
    TTreeView* view = View;
    View = nullptr;
    delete view;
    Model->Drop();
}

QWidget* TTreeWindow::GetWidget() const {
    return View;
}

void TTreeWindow::AttachTo(QWidget* parent, int margin) {
    if (!View)
        return;

    if (!parent)
        return;
    // A layout of any other kind is deleted and replaced by a vertical one; a null parent or a
    // view already gone leaves everything as it is.
    auto* layout = qobject_cast<QVBoxLayout*>(parent->layout());
    if (!layout) {
        delete parent->layout();
        layout = new QVBoxLayout(parent);
    }
    layout->setContentsMargins(margin, margin, margin, margin);
    View->setParent(parent);
    layout->addWidget(View);
    View->show();
}

// The list is only pointed to, not owned. The cache is emptied and the viewport repainted so that
// icons are rebuilt from the new list; a null list gives no icons.
void TTreeWindow::SetImageList(const TImageList* images) {
    Images = images;
    Icons->ByImages.clear();
    if (View)
        View->viewport()->update();
}

QVariant TTreeWindow::IconFor(int normal, int selected) const {
    if (!Images)
        return {};
    // Each pair is built once; an index outside the list leaves that state without a pixmap, so
    // (-1, -1) caches an empty icon.
    auto [at, made] = Icons->ByImages.try_emplace({normal, selected});
    if (made) {
        const auto& images = Images->Impl->Images;
        if (normal >= 0 && normal < int(images.size()))
            at->second.addPixmap(images[normal], QIcon::Normal);
        if (selected >= 0 && selected < int(images.size()))
            at->second.addPixmap(images[selected], QIcon::Selected);
    }
    return at->second;
}

TTreeNode TTreeWindow::Wrap(const TTreeItem* item) const {
    // Top and removed nodes give an empty handle.
    if (!item || Model->IsTop(item) || item->Gone)
        return {};
    return TTreeNode(const_cast<TTreeWindow*>(this), Model->IdOf(item));
}

TTreeItem* TTreeWindow::Own(const TTreeNode& node) const {
    // A handle of another tree gives null.
    return node.Tree == this ? node.Item() : nullptr;
}

TTreeNode TTreeWindow::Wrap(const QModelIndex& index) const {
    return index.isValid() ? Wrap(TTreeModel::ItemOf(index)) : TTreeNode();
}

TTreeNode TTreeWindow::AddRoot(const std::string& text, int image, int selectedImage,
                               std::uint32_t itemData) {
    if (!View)
        return {};

    // When Add refuses, the null node wraps into an empty handle.
    return Wrap(Model->Add(nullptr, text, image, selectedImage, itemData));
}

int TTreeWindow::GetRootCount() const {
    if (!View)
        return 0;

    return Model->Roots().size();
}

TTreeNode TTreeWindow::GetRoot(int index) const {
    if (!View || index < 0 || index >= GetRootCount())
        return {};
    return Wrap(Model->Roots()[index]);
}

void TTreeWindow::DeleteAllItems() {
    if (!View)
        return;

    // Selecting keeps OnSelChanged silent while the reset moves the current index.
    Selecting = true;
    Model->Clear();
    Selecting = false;
}

void TTreeWindow::SortRoots() {
    if (!View || GetRootCount() < 2)
        return;

    Selecting = true;
    Model->SortRoots();
    Selecting = false;
}

TTreeNode TTreeWindow::GetSelection() const {
    if (!View)
        return {};
    return Wrap(View->currentIndex());
}

void TTreeWindow::SelectItem(const TTreeNode& node) {
    if (!View)
        return;

    TTreeItem* item = Own(node);
    // A foreign or dead handle clears the current node instead.
    if (!item) {
        View->setCurrentIndex({});
        return;
    }
    const QModelIndex index = Model->IndexOf(item);
    // setCurrentIndex emits no currentChanged for the index that is already current, so the
    // callback is called directly.
    if (View->currentIndex() == index) {
        if (OnSelChanged)
            OnSelChanged(node);
        return;
    }
    View->setCurrentIndex(index);
}

void TTreeWindow::SetFirstVisible(const TTreeNode& node) {
    if (!View)
        return;

    if (TTreeItem* item = Own(node))
        View->scrollTo(Model->IndexOf(item), QAbstractItemView::PositionAtTop);
}

TTreeNode TTreeWindow::HitTest(int x, int y) const {
    if (!View)
        return {};

    // x and y are in the view widget's coordinates and are mapped into its viewport, where the
    // rows are.
    return Wrap(View->indexAt(View->viewport()->mapFrom(View, QPoint(x, y))));
}

bool TTreeWindow::EditLabel(const TTreeNode& node) {
    if (!View)
        return false;

    TTreeItem* item = Own(node);
    if (!item)
        return false;
    // The node becomes current first; false when the owner refuses or the edit does not start.
    View->setCurrentIndex(Model->IndexOf(item));
    return View->StartEdit(View->currentIndex());
}

void TTreeWindow::EndEditLabel(const std::string* text) {
    if (!View)
        return;

    QLineEdit* editor = View->Editor;
    // An edit whose node was deleted ended with it.
    if (!editor || !View->Editing)
        return;
    // With text the editor takes it, commits and closes as a submit; without text it closes as a
    // revert, which reaches OnEndLabelEdit with a null text through closeEditor.
    if (text) {
        editor->setText(QString::fromStdString(*text));
        emit View->itemDelegate()->commitData(editor);
        emit View->itemDelegate()->closeEditor(editor, QAbstractItemDelegate::SubmitModelCache);
    } else {
        emit View->itemDelegate()->closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    }
}

TTreeItem* TTreeNode::Item() const {
    // Every handle call goes through here, so once the view is gone each getter gives its default
    // and each setter does nothing.
    if (!Tree || !Tree->View)
        return nullptr;
    return Tree->Model->Find(Id);
}

bool TTreeNode::IsValid() const {
    return Item() != nullptr;
}

std::string TTreeNode::GetText() const {
    TTreeItem* item = Item();
    return item ? std::string(item->Text.Get()) : std::string();
}

void TTreeNode::SetText(const std::string& text) {
    if (TTreeItem* item = Item())
        Tree->Model->SetText(item, text);
}

int TTreeNode::GetImageIndex() const {
    TTreeItem* item = Item();
    return item ? item->Image : -1;
}

void TTreeNode::SetImageIndex(int index) {
    TTreeItem* item = Item();
    // Unchanged indexes are skipped so that no change is reported to the view.
    if (!item || item->Image == index)
        return;
    item->Image = index;
    Tree->Model->Changed(item, Qt::DecorationRole);
}

int TTreeNode::GetSelectedImageIndex() const {
    TTreeItem* item = Item();
    return item ? item->SelectedImage : -1;
}

void TTreeNode::SetSelectedImageIndex(int index) {
    TTreeItem* item = Item();
    if (!item || item->SelectedImage == index)
        return;
    item->SelectedImage = index;
    Tree->Model->Changed(item, Qt::DecorationRole);
}

std::uint32_t TTreeNode::GetItemData() const {
    TTreeItem* item = Item();
    return item ? item->Data : 0;
}

void TTreeNode::SetItemData(std::uint32_t data) {
    // Item data and extra data are not shown, so setting them reports nothing to the view.
    if (TTreeItem* item = Item())
        item->Data = data;
}

std::uint32_t TTreeNode::GetExtraData() const {
    TTreeItem* item = Item();
    return item ? item->Extra : 0;
}

void TTreeNode::SetExtraData(std::uint32_t data) {
    if (TTreeItem* item = Item())
        item->Extra = data;
}

TTreeNode TTreeNode::AddChild(const std::string& text, int image, int selectedImage,
                              std::uint32_t itemData) {
    TTreeItem* parent = Item();
    if (!parent)
        return {};
    return Tree->Wrap(Tree->Model->Add(parent, text, image, selectedImage, itemData));
}

TTreeNode TTreeNode::GetParent() const {
    TTreeItem* item = Item();
    // For a root the parent is Top, which gives an empty handle.
    return item ? Tree->Wrap(item->Parent) : TTreeNode();
}

int TTreeNode::GetChildCount() const {
    TTreeItem* item = Item();
    return item ? item->Children.size() : 0;
}

TTreeNode TTreeNode::GetChild(int index) const {
    TTreeItem* item = Item();
    if (!item || index < 0 || index >= item->Children.size())
        return {};
    return Tree->Wrap(item->Children[index]);
}

bool TTreeNode::IsExpanded() const {
    TTreeItem* item = Item();
    return item && Tree->View->isExpanded(Tree->Model->IndexOf(item));
}

void TTreeNode::Expand(bool expand) {
    if (TTreeItem* item = Item())
        Tree->View->SetExpanded(Tree->Model->IndexOf(item), expand);
}

void TTreeNode::Toggle() {
    Expand(!IsExpanded());
}

void TTreeNode::Delete() {
    // The whole subtree goes, and handles to any of its nodes find nothing afterwards.
    if (TTreeItem* item = Item())
        Tree->Model->Remove(item);
}

}  // namespace owl
