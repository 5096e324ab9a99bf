/*
 * Maps each job and action, by address, to its tree node and status-line node, with every lookup
 * and change made under one mutex. A lookup of an unknown object returns a pair of empty nodes,
 * which callers test before use. Forget walks down through a job's actions and each action's
 * children, erasing every address so that none of them is found later.
 */
#include "app/job_tree_nodes.h"

#include "engine/action.h"
#include "engine/job.h"

#include <vector>

owl::TTreeNode TJobTreeNodes::JobNode(const TJob& job) const {
    return Find(&job).Node;
}

owl::TTreeNode TJobTreeNodes::StatusNode(const TJob& job) const {
    return Find(&job).Status;
}

owl::TTreeNode TJobTreeNodes::ActionNode(const TJobAction& action) const {
    return Find(&action).Node;
}

owl::TTreeNode TJobTreeNodes::ActionStatusNode(const TJobAction& action) const {
    return Find(&action).Status;
}

void TJobTreeNodes::Keep(const TJob& job, const owl::TTreeNode& node,
                         const owl::TTreeNode& status) {
    Put(&job, node, status);
}

void TJobTreeNodes::Keep(const TJobAction& action, const owl::TTreeNode& node,
                         const owl::TTreeNode& status) {
    Put(&action, node, status);
}

// The action pointers are copied under the job's lock, which is released before the map's lock is
// taken, so the two locks are never held together.
void TJobTreeNodes::Forget(const TJob& job) {
    std::vector<TJobAction*> actions;
    {
        std::lock_guard guard(job.Lock);
        for (const auto& action : job.Actions)
            actions.push_back(action.get());
    }
    for (TJobAction* action : actions)
        Forget(*action);
    std::lock_guard guard(Lock);
    Nodes.erase(&job);
}

void TJobTreeNodes::Forget(const TJobAction& action) {
    for (TJobAction* child : action.ChildrenNow())
        Forget(*child);
    std::lock_guard guard(Lock);
    Nodes.erase(&action);
}

void TJobTreeNodes::Clear() {
    std::lock_guard guard(Lock);
    Nodes.clear();
}

// Returns a copy of the pair, so the caller holds nothing of the map once the lock is released.
TJobTreeNodes::TNodes TJobTreeNodes::Find(const void* object) const {
    std::lock_guard guard(Lock);
    auto it = Nodes.find(object);
    return it != Nodes.end() ? it->second : TNodes();
}

void TJobTreeNodes::Put(const void* object, const owl::TTreeNode& node,
                        const owl::TTreeNode& status) {
    std::lock_guard guard(Lock);
    Nodes[object] = TNodes{node, status};
}
