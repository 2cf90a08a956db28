/*
 * Checks what linked controls are told when a data set changes, and that sets, sources and links
 * can leave or be destroyed in different orders. Two small TDataLink classes play the control and
 * write each callback to a log. News goes from the data set to its sources and from a source to
 * its links, then to the source's own event handler, so one shared log shows the order. The later
 * tests change the lists of listeners while a notification is still running.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Items.h"
#include "data/ClientDataSet.h"
#include "data/DataSource.h"

using namespace data;
using Log = std::vector<std::string>;

namespace {

// Records what a control would be told.
class Recorder : public TDataLink {
public:
    // Keeps a reference, so the log has to outlive the link.
    explicit Recorder(Log& log) : log_(log) {}
    std::string editorText;  // written into CDMARCA when asked

protected:
    void ActiveChanged() override { log_.push_back(Active() ? "active" : "inactive"); }
    // Asks the source and not the set: a disabled source reports 0 even while its set is open.
    void StateChanged() override { log_.push_back("state " + std::to_string(DataSource()->State())); }
    void DataSetChanged() override { log_.push_back("dataset"); }
    void DataSetScrolled() override { log_.push_back("scrolled"); }
    // A null field means that the record as a whole changed, not one field; it is logged as a
    // dash.
    void RecordChanged(TField* f) override { log_.push_back("field " + (f ? f->FieldName() : "-")); }
    // Called at the start of a post, while the set can still be written to. With no editor text
    // the field is left alone.
    void UpdateData() override {
        log_.push_back("update");
        if (!editorText.empty()) DataSet()->FieldByName("CDMARCA").SetAsString(editorText);
    }

private:
    Log& log_;
};

class Sources : public ::testing::Test {
protected:
    void SetUp() override {
        test::DeclareItemFields(ds);
        ds.SetData(test::ThreeItems());
        link.SetDataSource(&source);
        source.OnStateChange = [this](TDataSource&) { log.push_back("OnStateChange"); };
        source.OnDataChange = [this](TDataSource&, TField* f) {
            log.push_back("OnDataChange " + (f ? f->FieldName() : std::string("-")));
        };
        // Attaching the link to an open set has already logged entries, which the tests do not
        // want to see.
        log.clear();
    }
    TClientDataSet ds;
    TDataSource source{&ds};
    Log log;
    // Declared after log, which it refers to, so it is also destroyed before it.
    Recorder link{log};
};

}  // namespace

TEST_F(Sources, ControlsHearStateRowAndFieldChanges) {
    ds.Next();
    EXPECT_EQ(log, (Log{"scrolled", "OnDataChange -"}));
    log.clear();
    ds.Edit();
    ds.FieldByName("CDMARCA").SetAsString("77");
    EXPECT_EQ(log, (Log{"state 2", "OnStateChange", "field CDMARCA", "OnDataChange CDMARCA"}));
    log.clear();
    ds.Post();
    // The update comes first, while the set is still in edit state, because a control could no
    // longer write its text after the change to browse.
    EXPECT_EQ(log, (Log{"update", "state 1", "OnStateChange", "dataset", "OnDataChange -"}));
    log.clear();
    ds.Close();
    EXPECT_EQ(log, (Log{"inactive", "state 0", "OnStateChange"}));
    log.clear();
    ds.SetData(test::ThreeItems());
    EXPECT_EQ(log, (Log{"active", "state 1", "OnStateChange", "dataset", "OnDataChange -"}));
}

TEST_F(Sources, AReloadGoesThroughClosedState) {
    ds.SetData(test::ThreeItems());
    // The set closes and opens again, so controls hear inactive before the new rows arrive and
    // cannot carry on with the old ones.
    EXPECT_EQ(log, (Log{"inactive", "state 0", "OnStateChange", "active", "state 1", "OnStateChange", "dataset",
                        "OnDataChange -"}));
}

// The pending text passes through UpdateData before BeforePost runs, so a check there sees 00099
// and not the old value. It belongs to the same edit, hence a single change.
TEST_F(Sources, EditorTextIsWrittenBeforePost) {
    std::string seenByBeforePost;
    ds.BeforePost = [&](TDataSet& d) { seenByBeforePost = d.FieldByName("CDMARCA").AsString(); };
    ds.Edit();
    link.editorText = "00099";
    ds.Post();
    EXPECT_EQ(seenByBeforePost, "00099");
    EXPECT_EQ(ds.FieldByName("CDMARCA").AsString(), "00099");
    EXPECT_EQ(ds.ChangeCount(), 1);
}

TEST_F(Sources, DisabledControlsGetOneRefreshAtTheEnd) {
    ds.DisableControls();
    // The calls are counted: after two of these, the first EnableControls() still tells nothing
    // and only the second one sends the refresh.
    ds.DisableControls();
    for (ds.First(); !ds.Eof(); ds.Next()) {
        ds.Edit();
        ds.FieldByName("CDMARCA").SetAsString("A");
        ds.Post();
    }
    ds.First();
    ds.EnableControls();
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(ds.ControlsDisabled());
    ds.EnableControls();
    // The three edits went in and out of edit state, but the set was in browse at both ends, so no
    // state change is told, only one refresh.
    EXPECT_EQ(log, (Log{"dataset", "OnDataChange -"}));
    EXPECT_FALSE(ds.ControlsDisabled());
    log.clear();
    // A state left different from the one at the start is told too.
    ds.DisableControls();
    ds.Edit();
    ds.EnableControls();
    EXPECT_EQ(log, (Log{"state 2", "OnStateChange", "dataset", "OnDataChange -"}));
    log.clear();
    ds.EnableControls();  // unbalanced: ignored
    EXPECT_TRUE(log.empty());
}

TEST_F(Sources, ADisabledSourceTellsNothing) {
    // To its links a disabled source looks like a closed set, although ds itself stays open.
    source.SetEnabled(false);
    EXPECT_EQ(log, (Log{"inactive", "state 0", "OnStateChange"}));
    EXPECT_EQ(source.State(), dsInactive);
    EXPECT_FALSE(link.Active());
    log.clear();
    ds.Next();
    ds.Edit();
    EXPECT_TRUE(log.empty());
    source.SetEnabled(true);
    // The link learns the present state, 2, from the edit begun while the source was off; the
    // moves in between are not replayed.
    EXPECT_EQ(log, (Log{"active", "state 2", "OnStateChange"}));
    EXPECT_TRUE(link.Editing());
}

TEST(SourceLifetime, AnyPartMayGoFirst) {
    Log log;
    {
        auto ds = std::make_unique<TClientDataSet>();
        test::DeclareItemFields(*ds);
        ds->CreateDataSet();
        TDataSource source(ds.get());
        Recorder link(log);
        link.SetDataSource(&source);
        // The set has to clear the source's pointer as it goes; otherwise the source would be left
        // pointing at freed memory.
        ds.reset();  // the data set goes first
        EXPECT_EQ(source.DataSet(), nullptr);
        EXPECT_EQ(source.State(), dsInactive);
        EXPECT_EQ(link.DataSet(), nullptr);
    }
    {
        TClientDataSet ds;
        test::DeclareItemFields(ds);
        ds.CreateDataSet();
        Recorder link(log);
        {
            TDataSource source(&ds);
            link.SetDataSource(&source);
        }  // the source goes first
        // The link outlives its source here, so the source's destructor must have cleared the
        // link's pointer.
        EXPECT_EQ(link.DataSource(), nullptr);
        ds.Append();  // nobody to tell, nothing breaks
        ds.Post();
    }
    {
        TClientDataSet ds;
        test::DeclareItemFields(ds);
        ds.CreateDataSet();
        TDataSource source(&ds);
        {
            Recorder link(log);
            link.SetDataSource(&source);
        }  // the control goes first
        // Would call into a destroyed object if the link had not taken itself off the source's
        // list.
        ds.Append();
        ds.Post();
        TDataSource other;
        source.SetDataSet(nullptr);
        // The same set can pass to another source, which takes over its current state, browse,
        // without reopening.
        other.SetDataSet(&ds);
        EXPECT_EQ(other.State(), dsBrowse);
    }
}

namespace {

// A control that leaves its source, or lets another one go, when the row moves.
class Leaver : public TDataLink {
public:
    Leaver(std::string name, Log& log) : name_(std::move(name)), log_(log) {}
    std::function<void()> onScroll;

protected:
    void DataSetScrolled() override {
        // Logged before the callback, so a link that detaches itself still counts as having heard
        // this move.
        log_.push_back(name_);
        if (onScroll) onScroll();
    }

private:
    std::string name_;
    Log& log_;
};

}  // namespace

// Whoever leaves during a notification: the others present still hear it once,
// the ones gone hear nothing, and one that joins hears the next one.
TEST(SourceListeners, LeavingDuringANotificationSkipsNobody) {
    struct Case {
        const char* what;
        int leaver;  // link whose turn makes someone leave
        int leaves;  // link that leaves (or joins, when absent)
        // What is logged by the move during which the link leaves, and by the move after it. When
        // a lets b go before b's turn, b is missing from the first list already.
        Log first, second;
    };
    const Case cases[] = {
        {"the first leaves", 0, 0, {"a", "b", "c"}, {"b", "c"}},
        {"the first lets the second go", 0, 1, {"a", "c"}, {"a", "c"}},
        {"the last leaves", 2, 2, {"a", "b", "c"}, {"a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TClientDataSet ds;
        test::DeclareItemFields(ds);
        ds.SetData(test::ThreeItems());
        TDataSource source(&ds);
        Log log;
        Leaver links[] = {{"a", log}, {"b", log}, {"c", log}};
        // Links are told in the order they were attached, which gives a, b, c.
        for (Leaver& l : links) l.SetDataSource(&source);
        Leaver& gone = links[c.leaves];
        // In the second case this runs on both moves, so the second call detaches a link that no
        // longer has a source, and that must do no harm.
        links[c.leaver].onScroll = [&] { gone.SetDataSource(nullptr); };
        ds.Next();
        EXPECT_EQ(log, c.first);
        log.clear();
        ds.Next();
        EXPECT_EQ(log, c.second);
    }
}

TEST(SourceListeners, ASourceLeavingItsDataSetSkipsNoOtherSource) {
    TClientDataSet ds;
    test::DeclareItemFields(ds);
    ds.SetData(test::ThreeItems());
    Log log;
    TDataSource sources[3];
    Leaver links[] = {{"a", log}, {"b", log}, {"c", log}};
    for (int i = 0; i < 3; ++i) {
        sources[i].SetDataSet(&ds);
        links[i].SetDataSource(&sources[i]);
    }
    Leaver late("d", log);
    // The first source leaves, gains another link and joins again, all within its own turn. The
    // move under way must still reach b and c once each, and neither a again nor d at all.
    links[0].onScroll = [&] {
        sources[0].SetDataSet(nullptr);
        late.SetDataSource(&sources[0]);
        sources[0].SetDataSet(&ds);  // joins again: hears the next move
    };
    ds.Next();
    EXPECT_EQ(log, (Log{"a", "b", "c"}));
    log.clear();
    // Without this the next move would shuffle the list once more.
    links[0].onScroll = nullptr;
    ds.Next();
    // Joining again put the first source at the end of the set's list, so its links a and d now
    // come after b and c.
    EXPECT_EQ(log, (Log{"b", "c", "a", "d"}));
}
