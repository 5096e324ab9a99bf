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
#include <deque>
#include <map>
#include <utility>

namespace owl {

// A node is a plain record in the tree's store: a tree of many thousand
// nodes stays small, and no Qt object stands behind each one.
struct TTreeItem {
    std::string Text;
    std::vector<TTreeItem*> Children;
    TTreeItem* Parent = nullptr;
    std::uint64_t Id = 0;
    std::uint32_t Data = 0;
    std::uint32_t Extra = 0;
    int Image = -1;
    int SelectedImage = -1;
    // Place among the parent's children.
    int Row = 0;
    bool Gone = false;
};

struct TTreeWindow::TIcons {
    // By image pair; emptied when the image list changes.
    std::map<std::pair<int, int>, QIcon> ByImages;
};

struct TImageList::TImpl {
    std::vector<QPixmap> Images;
    std::vector<TPicture> Pictures;
};

TImageList::TImageList(const TPicture& strip, int imageWidth, std::uint32_t keyColour)
    : Impl(std::make_unique<TImpl>()), ImageWidth(imageWidth) {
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
        if (id < FirstId || id - FirstId >= Store.size())
            return nullptr;
        TTreeItem* item = &Store[id - FirstId];
        return item->Gone ? nullptr : item;
    }

    const std::vector<TTreeItem*>& Roots() const { return Top.Children; }
    bool IsTop(const TTreeItem* item) const { return item == &Top; }

    static TTreeItem* ItemOf(const QModelIndex& index) {
        return static_cast<TTreeItem*>(index.internalPointer());
    }

    QModelIndex IndexOf(const TTreeItem* item) const {
        if (!item || item == &Top)
            return {};
        return createIndex(item->Row, 0, item);
    }

    // Appends a node under parent (null: a root).
    TTreeItem* Add(TTreeItem* parent, const std::string& text, int image, int selectedImage,
                   std::uint32_t data) {
        TTreeItem* under = parent ? parent : &Top;
        const int row = int(under->Children.size());
        beginInsertRows(IndexOf(parent), row, row);
        TTreeItem& item = Store.emplace_back();
        item.Text = text;
        item.Parent = under;
        item.Id = NextId++;
        item.Data = data;
        item.Image = image;
        item.SelectedImage = selectedImage;
        item.Row = row;
        under->Children.push_back(&item);
        endInsertRows();
        return &item;
    }

    void Remove(TTreeItem* item) {
        // Handles of what goes find nothing already while the view hears of it.
        Forget(item);
        TTreeItem* parent = item->Parent;
        const int row = item->Row;
        beginRemoveRows(IndexOf(parent), row, row);
        parent->Children.erase(parent->Children.begin() + row);
        for (int i = row; i < int(parent->Children.size()); ++i)
            parent->Children[i]->Row = i;
        endRemoveRows();
        Release(item);
    }

    void Clear() {
        beginResetModel();
        Drop();
        endResetModel();
    }

    // Forgets every node without telling a view: the view is gone.
    void Drop() {
        Top.Children = {};
        Store.clear();
        FirstId = NextId;
    }

    void SortRoots() {
        std::vector<std::pair<QString, TTreeItem*>> keyed;
        keyed.reserve(Top.Children.size());
        for (TTreeItem* item : Top.Children)
            keyed.emplace_back(QString::fromStdString(item->Text), item);
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
            return QString::compare(a.first, b.first, Qt::CaseInsensitive) < 0;
        });
        // In one take: the view and the selection follow through their
        // persistent indexes and lay out once.
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        for (int i = 0; i < int(keyed.size()); ++i) {
            Top.Children[i] = keyed[i].second;
            keyed[i].second->Row = i;
        }
        const QModelIndexList before = persistentIndexList();
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex& index : before)
            after.append(createIndex(ItemOf(index)->Row, index.column(), ItemOf(index)));
        changePersistentIndexList(before, after);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

    void Changed(TTreeItem* item, int role) {
        const QModelIndex index = IndexOf(item);
        if (role == Qt::DisplayRole)
            emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
        else
            emit dataChanged(index, index, {role});
    }

    QModelIndex index(int row, int column, const QModelIndex& parent) const override {
        const TTreeItem* under = parent.isValid() ? ItemOf(parent) : &Top;
        if (column != 0 || row < 0 || row >= int(under->Children.size()))
            return {};
        return createIndex(row, 0, under->Children[row]);
    }

    QModelIndex parent(const QModelIndex& child) const override {
        if (!child.isValid())
            return {};
        return IndexOf(ItemOf(child)->Parent);
    }

    int rowCount(const QModelIndex& parent) const override {
        if (parent.column() > 0)
            return 0;
        const TTreeItem* under = parent.isValid() ? ItemOf(parent) : &Top;
        return int(under->Children.size());
    }

    int columnCount(const QModelIndex&) const override { return 1; }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid())
            return {};
        const TTreeItem* item = ItemOf(index);
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return QString::fromStdString(item->Text);
        if (role == Qt::DecorationRole)
            return Owner->IconFor(item->Image, item->SelectedImage);
        return {};
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (!index.isValid() || role != Qt::EditRole)
            return false;
        SetText(ItemOf(index), value.toString().toStdString());
        return true;
    }

    void SetText(TTreeItem* item, std::string text) {
        if (text == item->Text)
            return;
        item->Text = std::move(text);
        Changed(item, Qt::DisplayRole);
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid())
            return Qt::NoItemFlags;
        // Whether a label may be edited is asked when the edit starts.
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
    }

private:
    static void Forget(TTreeItem* item) {
        item->Gone = true;
        for (TTreeItem* child : item->Children)
            Forget(child);
    }

    // A deleted node keeps its slot, so that its id is never handed out
    // again, but not what it held.
    static void Release(TTreeItem* item) {
        for (TTreeItem* child : item->Children)
            Release(child);
        std::string().swap(item->Text);
        std::vector<TTreeItem*>().swap(item->Children);
        item->Parent = nullptr;
    }

    TTreeWindow* Owner;
    // Parent of the roots; has no id.
    TTreeItem Top;
    // The node of id FirstId + i is Store[i]; ids below FirstId belong to
    // nodes deleted with the whole tree.
    std::deque<TTreeItem> Store;
    std::uint64_t NextId = 1;
    std::uint64_t FirstId = 1;
};

// The Qt view: label editing and the right button go through the owner.
class TTreeView : public QTreeView {
public:
    explicit TTreeView(TTreeWindow* owner, QWidget* parent) : QTreeView(parent), Owner(owner) {}

    // The editor goes by itself when its node is deleted during the edit.
    QPointer<QLineEdit> Editor;
    TTreeNode Editing;

    bool StartEdit(const QModelIndex& index) {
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
            if (Owner->OnBeginLabelEdit && Owner->OnBeginLabelEdit(node))
                return false;
        }
        const bool started = QTreeView::edit(index, trigger, event);
        if (started && gesture)
            Editing = node;
        if (started)
            if (auto* line = qobject_cast<QLineEdit*>(indexWidget(index)))
                Editor = line;
        return started;
    }

    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override {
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
            if (Owner->OnRButtonUp)
                Owner->OnRButtonUp(global.x(), global.y());
            return;
        }
        QTreeView::mouseReleaseEvent(event);
    }

private:
    TTreeWindow* Owner;
};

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
    View->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    View->setContextMenuPolicy(Qt::NoContextMenu);
    View->setExpandsOnDoubleClick(true);
    QObject::connect(View->selectionModel(), &QItemSelectionModel::currentChanged,
                     [this](const QModelIndex& current, const QModelIndex&) {
                         if (Selecting || !current.isValid())
                             return;
                         if (OnSelChanged)
                             OnSelChanged(Wrap(current));
                     });
}

TTreeWindow::~TTreeWindow() {
    if (!View)
        return;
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

void TTreeWindow::SetImageList(const TImageList* images) {
    Images = images;
    Icons->ByImages.clear();
    if (View)
        View->viewport()->update();
}

QVariant TTreeWindow::IconFor(int normal, int selected) const {
    if (!Images)
        return {};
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
    if (!item || Model->IsTop(item) || item->Gone)
        return {};
    return TTreeNode(const_cast<TTreeWindow*>(this), item->Id);
}

TTreeNode TTreeWindow::Wrap(const QModelIndex& index) const {
    return index.isValid() ? Wrap(TTreeModel::ItemOf(index)) : TTreeNode();
}

TTreeNode TTreeWindow::AddRoot(const std::string& text, int image, int selectedImage,
                               std::uint32_t itemData) {
    if (!View)
        return {};

    return Wrap(Model->Add(nullptr, text, image, selectedImage, itemData));
}

int TTreeWindow::GetRootCount() const {
    if (!View)
        return 0;

    return int(Model->Roots().size());
}

TTreeNode TTreeWindow::GetRoot(int index) const {
    if (!View || index < 0 || index >= GetRootCount())
        return {};
    return Wrap(Model->Roots()[index]);
}

void TTreeWindow::DeleteAllItems() {
    if (!View)
        return;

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

    TTreeItem* item = node.Item();
    if (!item) {
        View->setCurrentIndex({});
        return;
    }
    const QModelIndex index = Model->IndexOf(item);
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

    if (TTreeItem* item = node.Item())
        View->scrollTo(Model->IndexOf(item), QAbstractItemView::PositionAtTop);
}

TTreeNode TTreeWindow::HitTest(int x, int y) const {
    if (!View)
        return {};

    return Wrap(View->indexAt(View->viewport()->mapFrom(View, QPoint(x, y))));
}

bool TTreeWindow::EditLabel(const TTreeNode& node) {
    if (!View)
        return false;

    TTreeItem* item = node.Item();
    if (!item)
        return false;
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
    if (text) {
        editor->setText(QString::fromStdString(*text));
        emit View->itemDelegate()->commitData(editor);
        emit View->itemDelegate()->closeEditor(editor, QAbstractItemDelegate::SubmitModelCache);
    } else {
        emit View->itemDelegate()->closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    }
}

TTreeItem* TTreeNode::Item() const {
    if (!Tree || !Tree->View)
        return nullptr;
    return Tree->Model->Find(Id);
}

bool TTreeNode::IsValid() const {
    return Item() != nullptr;
}

std::string TTreeNode::GetText() const {
    TTreeItem* item = Item();
    return item ? item->Text : std::string();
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
    return item ? Tree->Wrap(item->Parent) : TTreeNode();
}

int TTreeNode::GetChildCount() const {
    TTreeItem* item = Item();
    return item ? int(item->Children.size()) : 0;
}

TTreeNode TTreeNode::GetChild(int index) const {
    TTreeItem* item = Item();
    if (!item || index < 0 || index >= int(item->Children.size()))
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
    if (TTreeItem* item = Item())
        Tree->Model->Remove(item);
}

}  // namespace owl
