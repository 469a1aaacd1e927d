// The main window's action rule: each row takes the rule from its start
// through a few events and names every action enabled at the end, as the
// window enabled them when it wrote the sets by hand.
#include "item/action_state.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zv {
namespace {

// A current item of the list with a profile, idle.
TListFacts Idle() {
    // Facts not set here keep the struct's defaults. The builders below, except NoCurrent, start
    // from this one and change only what their case is about, so a change here reaches nearly
    // every row of the table.
    TListFacts f;
    f.HasCurrent = f.CurrentHasProfile = f.CurrentInList = true;
    return f;
}
TListFacts NoCurrent() { return TListFacts{}; }
TListFacts NoProfile() {
    TListFacts f = Idle();
    f.CurrentHasProfile = false;
    return f;
}
// Still has its profile, so Convert stays on in its row; only AddClone goes off, compared with
// Idle.
TListFacts Joined() {
    TListFacts f = Idle();
    f.CurrentJoined = true;
    return f;
}
TListFacts Joinable() {
    TListFacts f = Idle();
    f.CanJoin = true;
    return f;
}
// Both flags are needed: Converting says that a batch runs, CurrentConverting that the current
// item is part of it. OtherDuringBatch sets only the first, and the two give different sets.
TListFacts Converting() {
    TListFacts f = Idle();
    f.Converting = f.CurrentConverting = true;
    return f;
}
// Another item pressed during a batch: it does not convert itself.
TListFacts OtherDuringBatch() {
    TListFacts f = Idle();
    f.Converting = true;
    return f;
}
TListFacts NotOfTheList() {
    TListFacts f = Idle();
    f.CurrentInList = false;
    return f;
}

// Turns a set into one string that a row can spell out: the names of the enabled actions in the
// order of the table below, then the picture of the pause button. With only RmvItem and Convert on
// it gives "RmvItem Convert [pause]". An Expected string must keep the table's order, and an
// action not listed in the table is not checked by any row.
std::string Enabled(const TActionSet& s) {
    const std::pair<const char*, bool> all[] = {
        {"RmvItem", s.RmvItem},     {"ClearAll", s.ClearAll},
        {"SelectAll", s.SelectAll}, {"ItemProperty", s.ItemProperty},
        {"UnSelect", s.UnSelect},   {"Convert", s.Convert},
        {"CvtPause", s.CvtPause},   {"CvtStop", s.CvtStop},
        {"Clip", s.Clip},           {"Effect", s.Effect},
        {"Chain", s.Chain},         {"AddClone", s.AddClone},
    };
    std::string out;
    for (const auto& [name, on] : all) {
        if (!on) continue;
        if (!out.empty()) out += ' ';
        out += name;
    }
    // The suffix brings its own space, so a set with nothing enabled would give " [pause]" with a
    // leading space.
    return out + (s.PausePicture == ppResume ? " [resume]" : " [pause]");
}

// Steps gets a newly made state and may hold expectations of its own, as the pause rows do for the
// value TogglePause returns.
struct TCase {
    const char* Name;
    std::function<void(TActionState&)> Steps;
    const char* Expected;
};

const TCase kCases[] = {
    {"at start", [](TActionState&) {}, "SelectAll UnSelect [pause]"},
    {"files added", [](TActionState& a) { a.FilesAdded(); }, "ClearAll SelectAll UnSelect [pause]"},
    {"an idle item with a profile", [](TActionState& a) { a.ItemChanged(Idle()); },
     "RmvItem SelectAll ItemProperty UnSelect Convert Clip Effect AddClone [pause]"},
    {"an idle item without a profile", [](TActionState& a) { a.ItemChanged(NoProfile()); },
     "RmvItem SelectAll ItemProperty UnSelect Clip Effect [pause]"},
    {"a joined item takes no further profile", [](TActionState& a) { a.ItemChanged(Joined()); },
     "RmvItem SelectAll ItemProperty UnSelect Convert Clip Effect [pause]"},
    {"an item of no list takes no further profile",
     [](TActionState& a) { a.ItemChanged(NotOfTheList()); },
     "RmvItem SelectAll ItemProperty UnSelect Convert Clip Effect [pause]"},
    {"a joinable selection", [](TActionState& a) { a.ItemChanged(Joinable()); },
     "RmvItem SelectAll ItemProperty UnSelect Convert Clip Effect Chain AddClone [pause]"},
    {"no current item after one",
     [](TActionState& a) {
         a.FilesAdded();
         a.ItemChanged(Idle());
         // ClearAll stays on from FilesAdded, while UnSelect, which is on at the start, goes off
         // once the current item is lost.
         a.ItemChanged(NoCurrent());
     },
     "ClearAll SelectAll [pause]"},
    {"the profile chosen is the current item's",
     [](TActionState& a) {
         a.ItemChanged(NoProfile());
         a.ProfileChosen(Idle(), true);
     },
     "RmvItem SelectAll ItemProperty UnSelect Convert Clip Effect AddClone [pause]"},
    {"the profile chosen did not reach the current item",
     [](TActionState& a) {
         a.ItemChanged(Idle());
         // The facts are those of the row before, only the flag is false: Convert follows the flag
         // and goes off, while AddClone follows the facts and stays on.
         a.ProfileChosen(Idle(), false);
     },
     "RmvItem SelectAll ItemProperty UnSelect Clip Effect AddClone [pause]"},
    {"a profile chosen without a current item leaves Convert",
     [](TActionState& a) {
         a.ItemChanged(Idle());
         // The flag is false here too, but without a current item it does not touch Convert, which
         // stays on from ItemChanged. AddClone goes off.
         a.ProfileChosen(NoCurrent(), false);
     },
     "RmvItem SelectAll ItemProperty UnSelect Convert Clip Effect [pause]"},
    {"a batch started",
     [](TActionState& a) {
         a.FilesAdded();
         a.ItemChanged(Joinable());
         // The steps before it turn on ClearAll, RmvItem, Convert, Chain and AddClone, so the row
         // shows that the start takes each of them away.
         a.BatchStarted(Converting(), true);
     },
     "SelectAll ItemProperty UnSelect CvtPause CvtStop Clip Effect [pause]"},
    {"nothing could start",
     [](TActionState& a) {
         a.FilesAdded();
         a.ItemChanged(Idle());
         a.BatchStarted(Idle(), false);
     },
     "RmvItem ClearAll SelectAll ItemProperty UnSelect Convert Clip Effect AddClone [pause]"},
    {"nothing could start, the current item without a profile",
     [](TActionState& a) {
         a.ItemChanged(Idle());
         // Convert goes off because the facts have no profile; AddClone is left as ItemChanged set
         // it.
         a.BatchStarted(NoProfile(), false);
     },
     "RmvItem SelectAll ItemProperty UnSelect Clip Effect AddClone [pause]"},
    {"a profile chosen during a batch changes nothing but the join actions",
     [](TActionState& a) {
         a.ItemChanged(Idle());
         a.BatchStarted(Converting(), true);
         // Outside a batch the same flag turns Convert on; with converting facts it stays off.
         a.ProfileChosen(Converting(), true);
     },
     "SelectAll ItemProperty UnSelect CvtPause CvtStop Clip Effect [pause]"},
    {"a converting row pressed during a batch",
     [](TActionState& a) {
         a.ItemChanged(Idle());
         a.BatchStarted(Converting(), true);
         // The start alone leaves ItemProperty, UnSelect, Clip and Effect on; pressing the
         // converting row turns them off.
         a.ItemChanged(Converting());
     },
     "SelectAll CvtPause CvtStop [pause]"},
    {"another row pressed during a batch keeps Remove and Convert off",
     [](TActionState& a) {
         a.ItemChanged(Idle());
         a.BatchStarted(Converting(), true);
         a.ItemChanged(OtherDuringBatch());
     },
     "SelectAll ItemProperty UnSelect CvtPause CvtStop Clip Effect [pause]"},
    {"paused",
     [](TActionState& a) {
         // No item was made current before, so the set has no ItemProperty, Clip or Effect, unlike
         // the other batch rows.
         a.BatchStarted(Converting(), true);
         EXPECT_TRUE(a.TogglePause());
     },
     "SelectAll UnSelect CvtPause CvtStop [resume]"},
    {"paused and resumed",
     [](TActionState& a) {
         a.BatchStarted(Converting(), true);
         a.TogglePause();
         EXPECT_FALSE(a.TogglePause());
     },
     "SelectAll UnSelect CvtPause CvtStop [pause]"},
    {"stop confirmed, then the current item cleared",
     [](TActionState& a) {
         a.FilesAdded();
         a.ItemChanged(Idle());
         a.BatchStarted(Converting(), true);
         a.StopAsked();
         // ClearAll was on after FilesAdded, went off with the start of the batch and is still off
         // here.
         a.ItemChanged(NoCurrent());
     },
     "SelectAll [pause]"},
    {"a paused batch that ended shows pause again",
     [](TActionState& a) {
         a.FilesAdded();
         a.ItemChanged(Idle());
         a.BatchStarted(Converting(), true);
         a.TogglePause();
         // The picture returns to pause without a second toggle. ClearAll and AddClone come back,
         // but RmvItem and Convert stay off although the facts show an idle item with a profile.
         a.BatchEnded(Idle());
     },
     "ClearAll SelectAll ItemProperty UnSelect Clip Effect AddClone [pause]"},
    {"joining follows reshaped rows",
     [](TActionState& a) {
         a.ItemChanged(Idle());
         a.RowsReshaped(Joinable());
     },
     "RmvItem SelectAll ItemProperty UnSelect Convert Clip Effect Chain AddClone [pause]"},
};

TEST(ActionState, EachStateGivesItsEnabledSet) {
    for (const TCase& c : kCases) {
        // All rows fail at the same line, so the trace is what names the row, also for an
        // expectation that fails inside Steps.
        SCOPED_TRACE(c.Name);
        // A new state for each row, so that no row depends on the ones before it.
        TActionState a;
        c.Steps(a);
        EXPECT_EQ(Enabled(a.Set()), c.Expected);
    }
}

TEST(ActionState, PausedFollowsThePicture) {
    TActionState a;
    EXPECT_FALSE(a.Paused());
    // No batch was started: the toggle alone flips both Paused and the picture.
    a.TogglePause();
    EXPECT_TRUE(a.Paused());
    EXPECT_EQ(a.Set().PausePicture, ppResume);
    a.BatchEnded(NoCurrent());
    EXPECT_FALSE(a.Paused());
    EXPECT_EQ(a.Set().PausePicture, ppPause);
}

}  // namespace
}  // namespace zv
