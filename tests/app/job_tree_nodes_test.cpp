/*
 * Checks the bookkeeping that ties jobs and actions to their tree nodes. A tree is built by hand,
 * each object gets its node and status node through Keep, and then a table of steps applies Keep,
 * Forget and Clear in order. After each step it compares what every object finds. All steps share
 * one TJobTreeNodes, so each expected row depends on the steps before it.
 */
#include "app/job_tree_nodes.h"

#include "engine/action.h"
#include "engine/job.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// What each object finds, as "<node text>/<status text>" ("-" for none).
std::vector<std::string> Seen(const TJobTreeNodes& nodes, const TJob& job, const TJobAction& group,
                              const TJobAction& child) {
    // A null node reads as -, so an object with neither node shows as -/-.
    auto text = [](const owl::TTreeNode& node) { return node ? node.GetText() : "-"; };
    return {text(nodes.JobNode(job)) + "/" + text(nodes.StatusNode(job)),
            text(nodes.ActionNode(group)) + "/" + text(nodes.ActionStatusNode(group)),
            text(nodes.ActionNode(child)) + "/" + text(nodes.ActionStatusNode(child))};
}

TEST(JobTreeNodes, EachObjectKeepsItsNodesUntilItIsForgotten) {
    owl::TTreeWindow tree;
    // Item data puts job id 0x31 in the high word and action ids 0x40 and 0x41 in the low word.
    owl::TTreeNode jobNode = tree.AddRoot("job", 0, 1, 0x310000u);
    owl::TTreeNode jobStatus = jobNode.AddChild("job status", 2, 3, 0);
    owl::TTreeNode groupNode = jobNode.AddChild("group", 0, 1, 0x310040u);
    owl::TTreeNode childNode = groupNode.AddChild("child", 0, 1, 0x310041u);
    owl::TTreeNode childStatus = childNode.AddChild("child status", 2, 3, 0);

    TJob job(0x31);
    job.Actions.push_back(std::make_unique<TJobAction>(0x40));
    TJobAction& group = *job.Actions[0];
    group.AddChild(std::make_unique<TJobAction>(0x41));
    TJobAction& child = *group.Children[0];

    TJobTreeNodes nodes;
    const std::vector<std::string> none{"-/-", "-/-", "-/-"};
    const std::vector<std::string> all{"job/job status", "group/-", "child/child status"};
    auto keepAll = [&] {
        nodes.Keep(job, jobNode, jobStatus);
        // The group is kept with an empty status node, so it reads group/-.
        nodes.Keep(group, groupNode, owl::TTreeNode());
        nodes.Keep(child, childNode, childStatus);
    };
    const struct {
        const char* what;
        std::function<void()> step;
        std::vector<std::string> seen;
    } steps[] = {
        {"nothing kept", [] {}, none},
        {"all kept", keepAll, all},
        {"a copy has none of its own",
         [&] {
             // A copy of group finds no node, because nodes belong to the kept object and not to
             // equal data.
             TJobAction copy(group);
             EXPECT_FALSE(nodes.ActionNode(copy));
         },
         all},
        {"kept again replaces",
         [&] { nodes.Keep(group, childNode, owl::TTreeNode()); },
         {"job/job status", "child/-", "child/child status"}},
        {"a group forgotten with its child",
         [&] { nodes.Forget(group); },
         {"job/job status", "-/-", "-/-"}},
        {"a job forgotten with its actions",
         [&] {
             // Everything is kept again first, so this step shows that forgetting the job also
             // drops its actions' nodes.
             keepAll();
             nodes.Forget(job);
         },
         none},
        {"cleared",
         [&] {
             keepAll();
             nodes.Clear();
         },
         none},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.step();
        EXPECT_EQ(Seen(nodes, job, group, child), s.seen);
    }
}

}  // namespace
