#pragma once

#include "platform/owl/treewind.h"

#include <mutex>
#include <unordered_map>

class TJob;
class TJobAction;

// The job tree's nodes of each job and action: its own node and the status
// line below it (an empty node where there is none). Kept by object, not by
// id: a copied job's actions carry the ids of the ones they were copied from.
// Read by job threads too, hence the lock.
class TJobTreeNodes {
public:
    owl::TTreeNode JobNode(const TJob& job) const;
    owl::TTreeNode StatusNode(const TJob& job) const;
    owl::TTreeNode ActionNode(const TJobAction& action) const;
    owl::TTreeNode ActionStatusNode(const TJobAction& action) const;

    // Replaces the nodes an object had.
    void Keep(const TJob& job, const owl::TTreeNode& node, const owl::TTreeNode& status);
    void Keep(const TJobAction& action, const owl::TTreeNode& node, const owl::TTreeNode& status);

    // For an object that goes (an action with its children): one made later
    // at its address must not find its nodes.
    void Forget(const TJob& job);
    void Forget(const TJobAction& action);
    // For a tree emptied to be filled again.
    void Clear();

private:
    struct TNodes {
        owl::TTreeNode Node;
        owl::TTreeNode Status;
    };
    TNodes Find(const void* object) const;
    void Put(const void* object, const owl::TTreeNode& node, const owl::TTreeNode& status);

    mutable std::mutex Lock;
    std::unordered_map<const void*, TNodes> Nodes;
};
