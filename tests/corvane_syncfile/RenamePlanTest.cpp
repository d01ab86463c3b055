// Renames and moves found together go in an order in which each name is free when it is taken.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Corvane/src/syncfile/RenamePlan.h"

namespace {

struct Sent {
    std::int64_t id;
    std::string from;
    std::string to;
    bool temporary;
    bool operator==(const Sent& other) const
    {
        return id == other.id && from == other.from && to == other.to && temporary == other.temporary;
    }
};

std::ostream& operator<<(std::ostream& out, const Sent& sent)
{
    return out << sent.id << ": " << sent.from << " -> " << sent.to << (sent.temporary ? " (temporary)" : "");
}

std::vector<Sent> order(const std::vector<qm::RenameStep>& steps)
{
    std::vector<Sent> sent;
    const auto temporary = [](const qm::RenameStep& step) { return step.from + ".tmp"; };
    for (const qm::RenameStep& step : qm::orderRenames(steps, temporary))
        sent.push_back({step.id, step.from, step.to, step.temporary});
    return sent;
}

} // namespace

TEST(RenamePlan, EachNameIsFreeWhenItIsTaken)
{
    struct Case {
        const char* what;
        std::vector<qm::RenameStep> steps;
        std::vector<Sent> sent;
    };
    const Case cases[] = {
        {"unrelated renames keep their order",
         {{1, "C:\\S\\a", "C:\\S\\x"}, {2, "C:\\S\\b", "C:\\S\\y"}},
         {{1, "C:\\S\\a", "C:\\S\\x", false}, {2, "C:\\S\\b", "C:\\S\\y", false}}},
        // mv b c; mv a b: b's item leaves the name before a's takes it.
        {"a shift",
         {{1, "C:\\S\\a", "C:\\S\\b"}, {2, "C:\\S\\b", "C:\\S\\c"}},
         {{2, "C:\\S\\b", "C:\\S\\c", false}, {1, "C:\\S\\a", "C:\\S\\b", false}}},
        // mv a t; mv b a; mv t b: one goes through a free name.
        {"a swap",
         {{1, "C:\\S\\a", "C:\\S\\b"}, {2, "C:\\S\\b", "C:\\S\\a"}},
         {{1, "C:\\S\\a", "C:\\S\\a.tmp", true},
          {2, "C:\\S\\b", "C:\\S\\a", false},
          {1, "C:\\S\\a.tmp", "C:\\S\\b", false}}},
        {"three names round",
         {{1, "C:\\S\\a", "C:\\S\\b"}, {2, "C:\\S\\b", "C:\\S\\c"}, {3, "C:\\S\\c", "C:\\S\\a"}},
         {{1, "C:\\S\\a", "C:\\S\\a.tmp", true},
          {3, "C:\\S\\c", "C:\\S\\a", false},
          {2, "C:\\S\\b", "C:\\S\\c", false},
          {1, "C:\\S\\a.tmp", "C:\\S\\b", false}}},
        // Folders swapped across a move of one of them.
        {"folders swapped, one moved in",
         {{1, "C:\\S\\fa", "C:\\S\\fb"}, {2, "C:\\S\\fb", "C:\\S\\fa"}, {3, "C:\\S\\x", "C:\\S\\fa\\x"}},
         {{3, "C:\\S\\x", "C:\\S\\fa\\x", false},
          {1, "C:\\S\\fa", "C:\\S\\fa.tmp", true},
          {2, "C:\\S\\fb", "C:\\S\\fa", false},
          {1, "C:\\S\\fa.tmp", "C:\\S\\fb", false}}},
        // The target's synced item is no part of the plan: a replacement, weighed when it is sent.
        {"a rename over a synced file", {{1, "C:\\S\\a", "C:\\S\\b"}}, {{1, "C:\\S\\a", "C:\\S\\b", false}}},
        {"nothing to plan", {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(order(c.steps), c.sent) << c.what;
}
