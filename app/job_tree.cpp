/*
 * Builds and updates the job tree: a root per job, a node per action and per group child, optional
 * status lines, and queue entries under drop-box actions. Item data packs each node's path: the
 * job id in the high 16 bits, the action id's top ten bits (0xFFC0) and the child id's six low
 * bits. Status lines carry 0, and entries carry their action's data with the entry number as extra
 * data. SelectNode decodes this into the Selected fields the commands read, and JobTreeNodes maps
 * objects to nodes for updates. Each image index is followed by its selected image.
 */
#include "app/main_client.h"
#include "engine/action_type.h"
#include "engine/dropbox.h"
#include "engine/job.h"
#include "engine/job_host.h"
#include "engine/main_link.h"
#include "engine/settings.h"
#include "platform/owl/treewind.h"

#include <cstdio>
#include <set>

namespace {

constexpr int ImageSuccess = 0;
constexpr int ImageStatusLine = 2;
constexpr int ImageInactive = 4;
constexpr int ImageFailed = 6;
constexpr short TypeDropBox = 12;
const char* const Disabled = "DISABLED: ";

// A last-run status other than 1 shows as failed; otherwise a Period of 1 shows as inactive.
int JobImage(TJob* job) {
    short status, period;
    {
        std::lock_guard lock(job->Lock);
        status = job->LastRunStatus.Get();
        period = job->Period.Get();
    }
    if (status != 1)
        return ImageFailed;
    return period == 1 ? ImageInactive : ImageSuccess;
}

int ActionImage(short lastStatus, bool disabled) {
    if (lastStatus != 1)
        return ImageFailed;
    return disabled ? ImageInactive : ImageSuccess;
}

// An action is disabled when its type's run mask shares no bit with the connection mask. A type
// outside the table has mask 0 and is always disabled.
bool IsDisabled(short type, unsigned short mask) {
    short runMask = type >= 0 && type < ActionTypeCount ? ActionTypeTable[type].RunMask : 0;
    return (runMask & mask) == 0;
}

// Node texts are capped at 511 characters.
std::string Cut(std::string text) {
    if (text.size() > 511)
        text.resize(511);
    return text;
}

// Gives text such as "LastRun:[MM/DD/YY hh:mm] ", with the year taken modulo 100 and each field
// padded to two digits.
std::string DateTimeField(const char* label, bcl::TTime t) {
    bcl::TDate d = t.Date();
    char text[64];
    std::snprintf(text, sizeof text, "%s:[%02d/%02d/%02d %02d:%02d] ", label, int(d.Month()),
                  int(d.DayOfMonth()), int(d.Year() % 100), t.Hour(), t.Minute());
    return text;
}

}  // namespace

std::string TQuillanDlgClient::FormatJobText(TJob* job) {
    return job->GetDescription();
}

std::string TQuillanDlgClient::FormatJobStatus(TJob* job) {
    bcl::TTime last = job->GetLastRun(), next = job->GetNextRun();
    std::string text = DateTimeField("LastRun", last);
    // The next run shows only when it differs from the last run and is not earlier than a
    // default-constructed TTime. A job disarmed by the job slot has its next run equal to its
    // last, so it shows none.
    if (!(next == last) && !(next < bcl::TTime()))
        text += DateTimeField("NextRun", next);
    return text + job->GetStatus();
}

// A job with no own connect settings, or whose method is 5, uses the default connection's mask.
// With neither, the mask is 0 and every action shows as disabled.
unsigned short TQuillanDlgClient::JobConnectionMask(TJob* job) {
    // A job that connects as the default does keeps its slot unbuilt.
    auto* own = dynamic_cast<TNetConnectSettings*>(job->OwnConnectAction());
    if (own && own->GetMethod() != 5)
        return own->GetConnectionMask();
    auto* def = dynamic_cast<TNetConnectSettings*>(GetDefaultConnection());
    return def ? def->GetConnectionMask() : 0;
}

void TQuillanDlgClient::RefreshJobTree() {
    // Job nodes come up open, so that their status lines and actions show;
    // one the user closed stays closed through a refresh.
    std::set<std::uint32_t> closed;
    // Roots are matched by item data, that is by job id, because the nodes themselves are rebuilt.
    for (int i = 0; i < JobTree->GetRootCount(); ++i) {
        owl::TTreeNode root = JobTree->GetRoot(i);
        if (!root.IsExpanded())
            closed.insert(root.GetItemData());
    }
    // The node map and the selection pointers are cleared along with the tree, so nothing keeps a
    // node from before the rebuild.
    JobTree->DeleteAllItems();
    JobTreeNodes.Clear();
    SelectedJob = nullptr;
    SelectedAction = nullptr;
    SelectedChild = nullptr;
    // One sort after the whole fill shows what a sort after every job would.
    owl::TTreeNode last;
    // Fills from a copy of JobList. The last root added is scrolled into view after the sort.
    for (TJob* job : std::vector<TJob*>(JobList))
        last = AddJobNodes(job);
    JobTree->SortRoots();
    for (int i = 0; i < JobTree->GetRootCount(); ++i) {
        owl::TTreeNode root = JobTree->GetRoot(i);
        root.Expand(!closed.count(root.GetItemData()));
    }
    JobTree->SetFirstVisible(last);
    ShowMailIcon();
}

void TQuillanDlgClient::FillJobTree(TJob* job) {
    owl::TTreeNode node = AddJobNodes(job);
    JobTree->SortRoots();
    // After the sort, the new root is found again by its item data and expanded.
    for (int i = 0; i < JobTree->GetRootCount(); ++i)
        if (JobTree->GetRoot(i).GetItemData() == node.GetItemData())
            JobTree->GetRoot(i).Expand(true);
    JobTree->SetFirstVisible(node);
}

owl::TTreeNode TQuillanDlgClient::AddJobNodes(TJob* job) {
    bool showStatus = AppSettings().ShowStatus.Get();
    // A job's data has zero in its low 16 bits, which marks it as a job node for SelectNode and
    // the context menu.
    std::uint32_t jobData = std::uint32_t(std::uint16_t(job->GetId())) << 16;
    owl::TTreeNode jobNode =
        JobTree->AddRoot(Cut(FormatJobText(job)), JobImage(job), JobImage(job) + 1, jobData);
    owl::TTreeNode jobStatus;
    // Status lines carry item data 0, which SelectNode resolves to their parent.
    if (showStatus)
        jobStatus =
            jobNode.AddChild(Cut(FormatJobStatus(job)), ImageStatusLine, ImageStatusLine + 1, 0);
    JobTreeNodes.Keep(*job, jobNode, jobStatus);
    unsigned short mask = JobConnectionMask(job);
    for (auto& actionPtr : job->Actions) {
        TJobAction* action = actionPtr.get();
        short type = action->GetType();
        bool disabled = IsDisabled(type, mask);
        std::string prefix = disabled ? Disabled : "";
        // The action id's low six bits are masked off, leaving room for a child's id.
        std::uint32_t actionData = jobData | (std::uint16_t(action->GetId()) & 0xFFC0);
        owl::TTreeNode node =
            jobNode.AddChild(Cut(prefix + action->GetDescription()),
                             ActionImage(action->GetLastRunStatus(), disabled),
                             ActionImage(action->GetLastRunStatus(), disabled) + 1, actionData);
        owl::TTreeNode status;
        if (showStatus)
            status = node.AddChild(Cut(action->GetStatusText()), ImageStatusLine,
                                   ImageStatusLine + 1, 0);
        JobTreeNodes.Keep(*action, node, status);
        // A drop-box action lists its queue entries in place of group children.
        if (type == TypeDropBox) {
            FillEntries(job, action, node, disabled);
            continue;
        }
        // The children are copied out under the action's lock, and their nodes are added after the
        // lock is released.
        std::vector<TJobAction*> children;
        {
            std::lock_guard lock(action->Lock);
            for (auto& c : action->Children)
                children.push_back(c.get());
        }
        for (TJobAction* child : children) {
            std::uint32_t childData = actionData | (std::uint16_t(child->GetId()) & 0x3F);
            // Children take their group's disabled state, because the mask test is made on the
            // group's type.
            int image = ActionImage(child->GetLastRunStatus(), disabled);
            owl::TTreeNode cnode =
                node.AddChild(Cut(prefix + child->GetDescription()), image, image + 1, childData);
            owl::TTreeNode childStatus;
            if (showStatus)
                childStatus = cnode.AddChild(Cut(child->GetStatusText()), ImageStatusLine,
                                             ImageStatusLine + 1, 0);
            JobTreeNodes.Keep(*child, cnode, childStatus);
        }
    }
    return jobNode;
}

// Each live queue entry goes under the drop-box node. Status 1 shows as success, or as inactive
// when the action is disabled. Any other entry shows inactive while its retries are below the
// head's MaxRetries, and failed once it reaches them: with MaxRetries 3, an entry at 2 retries is
// inactive and one at 3 is failed.
void TQuillanDlgClient::FillEntries(TJob*, TJobAction*, owl::TTreeNode& node, bool disabled) {
    bool showStatus = AppSettings().ShowStatus.Get();
    std::uint32_t maxRetries = DropBoxQueue::ReadHead().MaxRetries;
    std::uint32_t data = node.GetItemData();
    for (const DropBoxEntry& e : DropBoxQueue::LiveEntries()) {
        int image = e.Status == 1            ? (disabled ? ImageInactive : ImageSuccess)
                    : e.Retries < maxRetries ? ImageInactive
                                             : ImageFailed;
        // The entry number is kept beside the item data: numbers of 64 and
        // above would otherwise spill into the action id.
        owl::TTreeNode entry =
            node.AddChild(Cut(DropBoxQueue::FormatEntry(e)), image, image + 1, data);
        entry.SetExtraData(e.Number);
        if (showStatus)
            entry.AddChild(Cut(e.StatusStr), ImageStatusLine, ImageStatusLine + 1, 0);
    }
}

// Refreshes an already built job: its text when updateText is set, images and action rows only
// when updateImages is set, and status lines whenever ShowStatus is on. Group children and queue
// entries are left as they are.
void TQuillanDlgClient::UpdateJobNode(TJob& job, bool updateImages, bool updateText) {
    { owl::TCriticalSection::Lock lock(Lock); }
    owl::TTreeNode jobNode = JobTreeNodes.JobNode(job);
    // A job with no node in the map gets an empty node and is skipped.
    if (!jobNode)
        return;
    owl::TTreeNode statusNode = JobTreeNodes.StatusNode(job);
    if (updateText)
        jobNode.SetText(Cut(FormatJobText(&job)));
    if (updateImages) {
        int image = JobImage(&job);
        jobNode.SetImageIndex(image);
        jobNode.SetSelectedImageIndex(image + 1);
    }
    bool showStatus = AppSettings().ShowStatus.Get();
    if (showStatus) {
        statusNode.SetText(Cut(FormatJobStatus(&job)));
        if (updateImages) {
            statusNode.SetImageIndex(ImageStatusLine);
            statusNode.SetSelectedImageIndex(ImageStatusLine + 1);
        }
    }
    // Without updateImages the action rows are not touched, even when updateText is set.
    if (!updateImages)
        return;
    unsigned short mask = JobConnectionMask(&job);
    for (auto& actionPtr : job.Actions) {
        TJobAction* action = actionPtr.get();
        bool disabled = IsDisabled(action->GetType(), mask);
        owl::TTreeNode node = JobTreeNodes.ActionNode(*action);
        if (!node)
            continue;
        owl::TTreeNode status = JobTreeNodes.ActionStatusNode(*action);
        if (updateText)
            node.SetText(Cut((disabled ? Disabled : "") + action->GetDescription()));
        int image = ActionImage(action->GetLastRunStatus(), disabled);
        node.SetImageIndex(image);
        node.SetSelectedImageIndex(image + 1);
        if (showStatus) {
            status.SetText(Cut(action->GetStatusText()));
            status.SetImageIndex(ImageStatusLine);
            status.SetSelectedImageIndex(ImageStatusLine + 1);
        }
    }
}

void TQuillanDlgClient::SelectNode(const owl::TTreeNode& node) {
    owl::TCriticalSection::Lock lock(Lock);
    std::uint32_t data = node.GetItemData();
    std::uint32_t entry = node.GetExtraData();
    // Item data 0 marks a status line: the selection moves to its parent's job, action or entry,
    // then the ids are zeroed while the pointers stay set, so the commands treat it as no
    // selection. A node with data 0 and no parent clears everything.
    if (data == 0) {
        owl::TTreeNode parent = node.GetParent();
        if (!parent) {
            SelectedJob = nullptr;
            SelectedAction = nullptr;
            SelectedChild = nullptr;
            SelectedJobId = SelectedActionId = SelectedChildId = 0;
            SelectedEntry = 0;
            return;
        }
        EvTvnSelChanged(parent.GetItemData());
        SelectedEntry = parent.GetExtraData();
        SelectedJobId = SelectedActionId = SelectedChildId = 0;
        return;
    }
    EvTvnSelChanged(data);
    // For a queue entry this is its number; for other nodes the extra data is taken as it stands.
    SelectedEntry = entry;
}

void TQuillanDlgClient::EvTvnSelChanged(std::uint32_t itemData) {
    SelectedJob = nullptr;
    SelectedAction = nullptr;
    SelectedChild = nullptr;
    // Decodes the item data: 0x00120145 gives job id 0x0012, action id 0x0140 and child id 5.
    SelectedJobId = std::uint16_t(itemData >> 16);
    SelectedActionId = std::uint16_t(itemData & 0xFFC0);
    SelectedChildId = std::uint16_t(itemData & 0x3F);
    for (TJob* job : JobList) {
        if (std::uint16_t(job->GetId()) != SelectedJobId)
            continue;
        SelectedJob = job;
        for (auto& action : job->Actions) {
            // An action id of 0 means a job node, so no action is matched then, not even one whose
            // masked id is 0.
            if ((std::uint16_t(action->GetId()) & 0xFFC0) != SelectedActionId ||
                SelectedActionId == 0)
                continue;
            SelectedAction = action.get();
            std::lock_guard lock(action->Lock);
            for (auto& child : action->Children)
                if (std::uint16_t(child->Id) == SelectedChildId && SelectedChildId != 0) {
                    SelectedChild = child.get();
                    break;
                }
            break;
        }
        break;
    }
}

void TQuillanDlgClient::EvRButtonUp(int screenX, int screenY) {
    owl::TCriticalSection::Lock lock(Lock);
    owl::TTreeNode node = JobTree->GetSelection();
    if (!node)
        return;
    std::uint32_t data = node.GetItemData();
    // Status lines (data 0) get the tree menu, job nodes get the job menu, and action, child and
    // entry nodes get the action menu.
    owl::TPopupMenu* menu = (data >> 16) == 0      ? &TreeMenu
                            : (data & 0xFFC0) == 0 ? &JobMenu
                                                   : &ActionMenu;
    menu->TrackPopupMenu(owl::TPM_RIGHTBUTTON, screenX, screenY, GetHandle());
}
