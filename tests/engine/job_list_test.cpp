#include "engine/job_list.h"

#include "tests/engine/job_fakes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class JobListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Two jobs share a name, one name differs in case only, one job has
        // no name and one has the id 0.
        const std::vector<std::pair<short, std::string>> jobs = {
            {0x10, "Alpha"}, {0x11, "alpha"}, {0x12, "Alpha"}, {0x13, ""}, {0, "Zero"}};
        for (const auto& [id, name] : jobs) {
            Jobs.push_back(std::make_unique<TJob>(id));
            Jobs.back()->Description.Set(name);
            JobList.push_back(Jobs.back().get());
        }
    }
    void TearDown() override {
        JobList.clear();
        Jobs.clear();
    }

    std::vector<std::unique_ptr<TJob>> Jobs;
};

// -1: no job is found.
short IdOf(const TJob* job) {
    return job ? job->GetId() : -1;
}

TEST_F(JobListTest, FindsTheFirstJobOfANameExactly) {
    const struct {
        const char* Name;
        short Id;
    } cases[] = {{"Alpha", 0x10}, {"alpha", 0x11}, {"ALPHA", -1}, {"Alpha ", -1},
                 {"", 0x13},      {"Zero", 0},     {"Beta", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(IdOf(FindJobByName(c.Name)), c.Id) << '"' << c.Name << '"';
}

TEST_F(JobListTest, FindsAJobById) {
    const struct {
        short Id;
        short Found;
    } cases[] = {{0x10, 0x10}, {0x12, 0x12}, {0x13, 0x13}, {0x14, -1}, {0, -1}, {-1, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(IdOf(FindJobById(c.Id)), c.Found) << c.Id << ": 0 names no job";
}

// An empty place in the list is passed over.
TEST_F(JobListTest, PassesOverAnEmptyPlace) {
    JobList.insert(JobList.begin(), nullptr);
    EXPECT_EQ(IdOf(FindJobByName("alpha")), 0x11);
    EXPECT_EQ(IdOf(FindJobById(0x12)), 0x12);
}

}  // namespace
