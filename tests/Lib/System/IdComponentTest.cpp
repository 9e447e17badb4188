/*
 * Checks TIdComponent's work-progress events, its status texts, the shared socket-stack use count
 * and its free notifications. The Recorder hooks the three work callbacks of one or more
 * components and logs each event as a line of name, kind, mode and value, so a whole sequence
 * compares as one string list. The work tests show that only the outermost begin/end pair of a
 * mode reaches the callbacks. Positions add up between them, and reports outside a pair are
 * dropped.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IdComponent.h"

namespace {
// Collects events from every component it is attached to, in the order they fire.
struct Recorder {
    std::vector<std::string> events;
    void Attach(TIdComponent& c, const std::string& name)
    {
        // std::to_string prints the mode's integer value, which is why the expected lines show
        // wmRead as 0 and wmWrite as 1.
        c.OnWorkBegin = [this, name](TIdComponent*, TWorkMode m, int64_t max) {
            events.push_back(name + " begin " + std::to_string(m) + " " + std::to_string(max));
        };
        c.OnWork = [this, name](TIdComponent*, TWorkMode m, int64_t pos) {
            events.push_back(name + " work " + std::to_string(m) + " " + std::to_string(pos));
        };
        c.OnWorkEnd = [this, name](TIdComponent*, TWorkMode m) { events.push_back(name + " end " + std::to_string(m)); };
    }
};
}  // namespace

TEST(ComponentWork, NestedPairsGiveOneBeginAndOneEndAndOnePosition)
{
    TIdComponent c;
    Recorder r;
    r.Attach(c, "c");
    c.ReportWork(wmWrite, 5);  // before any begin: nothing
    c.ReportWorkBegin(wmWrite, 100);
    c.ReportWork(wmWrite, 10);
    c.ReportWorkBegin(wmWrite, 7);  // nested: no event, maximum kept
    // The expected event for this report is "c work 1 30": reported amounts add up, 10 then 20,
    // rather than being taken as absolute positions.
    c.ReportWork(wmWrite, 20);
    c.ReportWork(wmRead, 3);  // the other mode is idle
    c.ReportWorkEnd(wmWrite);
    // Only this second end brings the level back to 0, so it alone produces the "end" event.
    c.ReportWorkEnd(wmWrite);
    EXPECT_EQ((std::vector<std::string>{"c begin 1 100", "c work 1 10", "c work 1 30", "c end 1"}), r.events);
    EXPECT_EQ(0, c.WorkLevel(wmWrite));
    EXPECT_EQ(100, c.WorkMax(wmWrite));
}

TEST(ComponentWork, WorkReceiverGetsEverything)
{
    TIdComponent handler, connection;
    Recorder r;
    r.Attach(handler, "h");
    r.Attach(connection, "c");
    // With a receiver set, the expected log holds only "c" lines, so the handler's own callbacks
    // stay silent while its work is forwarded.
    handler.WorkReceiver = &connection;
    {
        // The scope reports the begin on construction and the matching end when it leaves the
        // block, giving "c begin 0 3" and "c end 0".
        TIdWorkScope scope(handler, wmRead, 3);
        handler.ReportWork(wmRead, 3);
    }
    EXPECT_EQ((std::vector<std::string>{"c begin 0 3", "c work 0 3", "c end 0"}), r.events);
    EXPECT_EQ(0, handler.WorkLevel(wmRead));
}

TEST(ComponentStatus, FormatsTemplatesOnlyWhenSomebodyListens)
{
    TIdComponent c;
    // With OnStatus unset this call has no visible effect; the list below also starts with the
    // Resolving text and not with this one.
    c.ReportStatus(hsConnecting, "mail.example");  // no handler: nothing happens
    std::vector<std::string> texts;
    c.OnStatus = [&](TIdComponent* s, TIdStatus, const std::string& t) {
        EXPECT_EQ(&c, s);
        texts.push_back(t);
    };
    c.ReportStatus(hsResolving, "h");
    c.ReportStatus(hsConnecting, "mail.example");
    c.ReportStatus(hsConnected);
    c.ReportStatus(hsDisconnecting);
    c.ReportStatus(hsDisconnected);
    // hsStatusText passes its text through as given, so the "%s" in it is not treated as a
    // placeholder.
    c.ReportStatus(hsStatusText, "free 100%s");
    EXPECT_EQ((std::vector<std::string>{"Resolving hostname h.", "Connecting to mail.example.", "Connected.",
                                         "Disconnecting.", "Disconnected.", "free 100%s"}),
              texts);
}

namespace {
int gStacksAlive = 0;
// Counts live instances, so the test can see when the shared stack is created and destroyed.
struct FakeStack : TIdStackBase {
    FakeStack() { ++gStacksAlive; }
    ~FakeStack() override { --gStacksAlive; }
};
}  // namespace

TEST(SocketStackUse, FirstUserCreatesLastUserFrees)
{
    // Taken as a baseline because components made elsewhere may already hold uses.
    const int before = TIdStackUse::UseCount();
    ASSERT_EQ(nullptr, TIdStackUse::Current());
    {
        // Constructing a component adds exactly one use.
        auto a = std::make_unique<TIdComponent>();
        EXPECT_EQ(before + 1, TIdStackUse::UseCount());
        TIdStackBase* s = TIdStackUse::Instance([] { return std::make_unique<FakeStack>(); });
        EXPECT_EQ(1, gStacksAlive);
        {
            TIdComponent b;
            // A second request returns the same stack, and the factory makes no new one, since
            // gStacksAlive stays at 1.
            EXPECT_EQ(s, TIdStackUse::Instance([] { return std::make_unique<FakeStack>(); }));
        }
        EXPECT_EQ(1, gStacksAlive);
    }
    EXPECT_EQ(before, TIdStackUse::UseCount());
    // Destroying the last user brings the count back to the baseline and frees the stack.
    EXPECT_EQ(0, gStacksAlive);
}

TEST(ComponentFreeNotification, WatchersAreToldOnceAndCanUnsubscribe)
{
    std::vector<std::string> told;
    int watcherA = 0, watcherB = 0;
    {
        TIdComponent c;
        c.AddFreeNotification(&watcherA, [&](TIdComponent*) { told.push_back("first"); });
        // A second registration under the same watcher key replaces the first one, so "first" is
        // never told.
        c.AddFreeNotification(&watcherA, [&](TIdComponent*) { told.push_back("A"); });  // replaces
        c.AddFreeNotification(&watcherB, [&](TIdComponent*) { told.push_back("B"); });
        c.RemoveFreeNotification(&watcherB);
    }
    // Destruction tells each remaining watcher once; B was removed, so only "A" appears.
    EXPECT_EQ(std::vector<std::string>{"A"}, told);
}
